// The 104 master's receive path: bytes from the device as the socket delivers
// them, through the APCI framing, the link control and the ASDU interpretation,
// with every report it posts checked.
//
// Input: one byte of settings, then the bytes received.
//   bit 0     real-time parsing on
//   bits 1-3  the base addresses: shipped, 0, the top of the 24-bit address
//             field, below every address, the 32-bit extremes, mixed
//   bits 4-7  0: all bytes in one read; n: reads of n * 13 bytes

#include <climits>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "iec104/iec104_thread.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Views views;
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;

    CConfigMgr::Instance().ParseFlag = (settings & 1) != 0;
    Iec104Params p;
    p.remoteAddr = "127.0.0.1";
    static const int32_t kBases[8][5] = {
        {1, 16385, 25601, 24577, 25089},
        {0, 0, 0, 0, 0},
        {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {-0x1000000, -0x1000000, -0x1000000, -0x1000000, -0x1000000},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MAX, -1, 0x800000, 1},
        {16385, 1, 24577, 25601, 25089},
    };
    const int32_t* bases = kBases[(settings >> 1) & 7];
    p.yxBase = bases[0];
    p.ycBase = bases[1];
    p.ymBase = bases[2];
    p.ykBase = bases[3];
    p.ytBase = bases[4];
    const size_t piece = (settings >> 4) == 0 ? size : static_cast<size_t>(settings >> 4) * 13;
    {
        CIec104Thread master;
        master.SetParams(p);
        for (size_t at = 0; at < size; at += piece) {
            const size_t n = size - at < piece ? size - at : piece;
            master.FeedReceived(data + at, n);
            // Whatever is left over is the start of one frame, never more.
            if (master.GetBufferedBytes() > 2 + 255) fuzz::Fail("framing left a whole frame");
        }
    }
    views.Drain();
    CConfigMgr::Instance().ParseFlag = false;
    return 0;
}
