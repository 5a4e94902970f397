#pragma once
// The runner's end of an IEC 101 line: it opens the serial device itself and
// speaks FT1.2, so that a case can send a repeated frame, a wrong checksum or
// another link address. In balanced transmission it also answers the
// device's own primary frames (status, reset, test, user data) as a plain
// master does; in unbalanced transmission it polls class 1 and class 2.
// Every frame either way is kept as a message-view line.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "conformance/probe_log.h"

namespace orvo::conformance {

struct Link101Settings {
    std::string device;  // the serial device (a pty in tests)
    int baudRate = 9600;
    int dataBits = 8;
    int parity = 0;    // 0 none, 1 odd, 2 even
    int stopBits = 0;  // 0 one, else two
    bool balanced = true;
    int linkAddr = 1;
    int linkAddrLen = 2;
    int responseMs = 1000;  // a secondary answer is due within this
};

struct Frame101 {
    bool single = false;  // 0xE5
    bool variable = false;
    uint8_t control = 0;
    int linkAddr = 0;
    std::vector<uint8_t> asdu;
    std::vector<uint8_t> raw;
    bool Primary() const { return !single && (control & 0x40) != 0; }
    int Function() const { return control & 0x0F; }
};

class CProbe101 {
public:
    explicit CProbe101(Link101Settings settings);
    ~CProbe101();
    CProbe101(const CProbe101&) = delete;
    CProbe101& operator=(const CProbe101&) = delete;

    bool Open(std::string& why);
    void Close();

    // ---- frames as they are ----
    std::vector<uint8_t> Fixed(int function, bool fcv, bool fcb, int linkAddr) const;
    std::vector<uint8_t> Variable(int function, bool fcv, bool fcb,
                                  const std::vector<uint8_t>& asdu) const;
    void SendRaw(const std::vector<uint8_t>& bytes);
    // Sends a primary frame and returns the device's secondary answer; in
    // balanced transmission the device's own primary frames are answered
    // meanwhile. None when nothing came within the response time.
    std::optional<Frame101> Request(const std::vector<uint8_t>& frame);
    // The next frame within `ms` (answered as Request does); none when none came.
    std::optional<Frame101> Next(int ms);

    // ---- the link as a master runs it ----
    // Status of link and reset of the remote link; false with `why`.
    bool StartLink(std::string& why);
    // An ASDU as confirmed user data with the next FCB; false when it was not confirmed.
    bool SendAsdu(const std::vector<uint8_t>& asdu, std::string& why);
    // The next ASDU from the device within `ms`: polled (class 1 while ACD
    // says so, else class 2) or, balanced, as the device sends it.
    std::optional<std::vector<uint8_t>> NextAsdu(int ms);
    // The FCB the next confirmed frame carries, then toggled.
    bool TakeFcb();
    bool LastAcd() const { return lastAcd_; }

    size_t InvalidOctets() const { return invalidOctets_; }
    std::vector<std::string> TakeLog() { return log_.Take(); }

private:
    void Write(const std::vector<uint8_t>& bytes);
    void Read(int ms);
    std::optional<Frame101> TakeFrame();
    // A primary frame of the device (balanced): answered, its user data kept.
    void AnswerPrimary(const Frame101& frame);

    Link101Settings settings_;
    int fd_ = -1;
    std::vector<uint8_t> in_;
    std::deque<std::vector<uint8_t>> asdus_;  // user data from the device
    bool fcb_ = true;                         // the next confirmed frame's FCB
    int deviceFcb_ = -1;                      // balanced: FCB of the device's last user data
    bool lastAcd_ = false;
    size_t invalidOctets_ = 0;
    CProbeLog log_;
};

}  // namespace orvo::conformance
