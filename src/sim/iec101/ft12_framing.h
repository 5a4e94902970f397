#pragma once
// FT1.2 framing as the outstation sees it: its own encoder and its own strict
// decoder (the framing policy is in sim_framing.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_framing.h"

namespace orvo::sim {

// Field sizes shared by both stations (same keys as the master's parameters).
struct Ft12Format {
    int linkAddrLen = 2;  // 1 or 2
    int cotLen = 2;       // 1 or 2
    int pubAddrLen = 2;   // 1 or 2
};

constexpr uint8_t FT12_FIXED_START = 0x10;
constexpr uint8_t FT12_VARIABLE_START = 0x68;
constexpr uint8_t FT12_SINGLE_ACK = 0xE5;
constexpr uint8_t FT12_END = 0x16;

// Control field bits.
constexpr uint8_t CTRL_PRM = 0x40;
constexpr uint8_t CTRL_FCB_ACD = 0x20;
constexpr uint8_t CTRL_FCV_DFC = 0x10;

uint8_t Ft12Checksum(const uint8_t* data, size_t length);

Bytes BuildFixed(const Ft12Format& fmt, uint8_t control, int linkAddr);
// `asdu` starts with the type identification.
Bytes BuildVariable(const Ft12Format& fmt, uint8_t control, int linkAddr, const Bytes& asdu);

// One received frame, split into its parts.
struct Ft12Frame {
    enum Kind { SingleAck, Fixed, Variable } kind = SingleAck;
    uint8_t control = 0;
    int linkAddr = 0;
    Bytes asdu;  // variable frames: from the type identification to before the checksum
    Bytes raw;   // the whole frame as received
};

// Finds frames in a byte stream. Strict about what it accepts (checksum, end
// byte, repeated length), since the simulator must notice a master that frames
// badly; everything it skips is counted.
class Ft12Parser {
public:
    explicit Ft12Parser(Ft12Format fmt) : fmt_(fmt) {}
    void Feed(const uint8_t* data, size_t length);
    // The next complete frame, if any.
    bool Next(Ft12Frame& frame);
    void Clear() { buffer_.clear(); }

    size_t Buffered() const { return buffer_.size(); }
    uint64_t SkippedBytes() const { return skipped_; }
    uint64_t BadFrames() const { return badFrames_; }

private:
    void Drop(size_t count, bool badFrame);

    Ft12Format fmt_;
    Bytes buffer_;
    uint64_t skipped_ = 0;
    uint64_t badFrames_ = 0;
};

// ASDU helpers with the format's field sizes; object addresses are 2 bytes.
struct AsduHeader {
    uint8_t ti = 0;
    uint8_t vsq = 0;
    uint8_t cot = 0;  // whole first cause byte: cause, P/N (0x40), test (0x80)
    int originator = 0;
    int commonAddr = 0;
    size_t headerLength = 0;  // bytes before the first information object
};

bool ParseAsduHeader(const Ft12Format& fmt, const Bytes& asdu, AsduHeader& header);
Bytes BuildAsduHeader(const Ft12Format& fmt, uint8_t ti, uint8_t vsq, uint8_t cot, int originator,
                      int commonAddr);

}  // namespace orvo::sim
