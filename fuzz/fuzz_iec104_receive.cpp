// The 104 master's receive path: bytes from the device as the socket delivers
// them, through the APCI framing, the link control and the ASDU interpretation,
// with every report it posts checked.
//
// Input: one byte of settings, then the bytes received.
//   bit 0     real-time parsing on
//   bits 1-2  the base addresses: shipped, all 0, all the top of the 24-bit
//             address field, or negative
//   bits 3-7  0: all bytes in one read; n: reads of n * 7 bytes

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
    switch ((settings >> 1) & 3) {
        case 0:
            break;
        case 1:
            p.yxBase = p.ycBase = p.ymBase = p.ykBase = p.ytBase = 0;
            break;
        case 2:
            p.yxBase = p.ycBase = p.ymBase = p.ykBase = p.ytBase = 0xFFFFFF;
            break;
        case 3:
            p.yxBase = p.ycBase = p.ymBase = p.ykBase = p.ytBase = -0x1000000;
            break;
    }
    const size_t piece = (settings >> 3) == 0 ? size : static_cast<size_t>(settings >> 3) * 7;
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
