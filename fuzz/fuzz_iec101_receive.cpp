// The 101 masters' receive path: bytes from the serial line through the FT1.2
// codec (fixed and variable frames, single-character acknowledgements,
// checksums, resynchronisation) into the link procedure and the 101
// application layer, with every report checked.
//
// Input: two bytes of settings, then the bytes received.
//   byte 0 bit 0     balanced master (else unbalanced)
//          bit 1     real-time parsing on
//          bit 2     link address of 1 octet (else 2)
//          bit 3     cause of 1 octet (else 2)
//          bit 4     common address of 1 octet (else 2)
//          bits 5-7  the base addresses: shipped, 0, the top of the 16-bit
//                    address field, below every address, the 32-bit extremes
//   byte 1           0: all bytes in one read; n: reads of n bytes

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "iec101/iec101_thread.h"
#include "iec101/ph101_thread.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Views views;
    if (size < 2) return 0;
    const uint8_t settings = data[0];
    const size_t piece = data[1] == 0 ? size : data[1];
    data += 2;
    size -= 2;

    CConfigMgr::Instance().ParseFlag = (settings & 2) != 0;
    Iec101Params p;
    p.linkAddrLen = (settings & 4) ? 1 : 2;
    p.cotLen = (settings & 8) ? 1 : 2;
    p.pubAddrLen = (settings & 16) ? 1 : 2;
    static const int32_t kBases[8] = {0, 0, 0xFFFF, -0x10000, INT32_MIN, INT32_MAX, INT32_MIN, 1};
    const int choice = (settings >> 5) & 7;
    if (choice != 0) {  // 0 keeps the shipped ones
        const int32_t base = kBases[choice];
        p.telesignalBaseAddr = p.telemetryBaseAddr = p.telectrlBaseAddr = base;
        p.teleregBaseAddr = p.energyBaseAddr = p.adjustTapBaseAddr = base;
    }
    {
        std::unique_ptr<CIec101ThreadBase> master;
        if (settings & 1) {
            master = std::make_unique<CPh101Thread>();
        } else {
            master = std::make_unique<CIec101Thread>();
        }
        master->SetParams(p);
        for (size_t at = 0; at < size; at += piece) {
            const size_t n = size - at < piece ? size - at : piece;
            master->AppendReceived(data + at, static_cast<int>(n));
            master->ProcessReceived();
            // What stays is the start of one frame, never more.
            if (master->ReceivedCount() > CIec101ThreadBase::kMaxFrameLength)
                fuzz::Fail("framing left a whole frame");
        }
    }
    views.Drain();
    CConfigMgr::Instance().ParseFlag = false;
    return 0;
}
