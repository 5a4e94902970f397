#pragma once
// The runner's end of an IEC 104 link. It speaks the APCI itself, so that a
// case can do what a master never does: withhold acknowledgements, send a
// wrong sequence number or an impossible length. Unless a case says
// otherwise it behaves as a plain master: it acknowledges what it receives
// within w I-frames or half a second, and answers the device's TESTFR.
// Every frame either way is kept as a message-view line.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conformance/poll_loop.h"
#include "conformance/probe_log.h"
#include "iec60870/apci_codec.h"
#include "platform/async_socket.h"

namespace orvo::conformance {

using Bytes = std::vector<uint8_t>;

struct Frame104 {
    iec104::Apci apci;
    Bytes bytes;
    bool IsI() const { return apci.format == iec104::FRAME_I; }
    bool IsU(uint8_t function) const {
        return apci.format == iec104::FRAME_U && apci.function == function;
    }
    // The ASDU of an I-frame (empty otherwise).
    Bytes Asdu() const;
};

struct Link104Settings {
    std::string address;
    uint16_t port = 2404;
    std::shared_ptr<platform::TlsContext> tls;  // null: plain TCP
    int w = 8;
};

class CProbe104 {
public:
    explicit CProbe104(Link104Settings settings);
    ~CProbe104();
    CProbe104(const CProbe104&) = delete;
    CProbe104& operator=(const CProbe104&) = delete;

    // Connects within `timeoutMs`; false with `why`.
    bool Connect(int timeoutMs, std::string& why);
    void Close();
    bool Open() const { return open_; }

    // ---- sending ----
    void SendRaw(const Bytes& bytes);
    void SendU(uint8_t function);
    // An S-frame acknowledging everything received.
    void SendS();
    // An S-frame with this N(R), right or wrong.
    void SendS(uint16_t nr);
    // An I-frame with the link's own sequence numbers (it acknowledges everything
    // received unless `withholding` is on).
    void SendI(const Bytes& asdu);
    // An I-frame with these numbers, right or wrong; V(S) follows N(S).
    void SendI(uint16_t ns, uint16_t nr, const Bytes& asdu);

    // ---- receiving ----
    // The next frame within `timeoutMs`; none when the time ran out or the
    // connection closed.
    std::optional<Frame104> Next(int timeoutMs);
    // Runs the link for `ms`, keeping the frames that come for NextKept.
    void Idle(int ms);
    // Waits until the device closes the connection; false when it is still open.
    bool WaitClosed(int timeoutMs);

    // Acknowledgements withheld (k and t1 cases): no S-frame, and I-frames
    // carry the N(R) of the last acknowledgement.
    void SetWithholding(bool on) { withholding_ = on; }
    // Whether TESTFR act of the device is answered.
    void SetAnswerTests(bool on) { answerTests_ = on; }
    // Frame lines kept at most (the rest is counted).
    void SetLogLimit(size_t lines) { log_.SetLimit(lines); }

    uint16_t Vs() const { return vs_; }
    uint16_t Vr() const { return vr_; }
    // The highest N(R) the device sent: how far it acknowledged our I-frames.
    uint16_t DeviceAck() const { return deviceAck_; }
    // Octets that made no valid APDU.
    size_t InvalidOctets() const { return invalidOctets_; }
    size_t TestsFromDevice() const { return testsFromDevice_; }
    bool ClosedByDevice() const { return closedByDevice_; }

    // The frame lines so far, with a line for those left out.
    std::vector<std::string> TakeLog() { return log_.Take(); }

private:
    class Socket;
    void Connected(int error);
    void Readable();
    void Closed();
    void Writable();
    void Write(const Bytes& bytes);
    void Scan();
    void Handle(Frame104 frame);
    void AckIfDue();

    Link104Settings settings_;
    PollLoop loop_;
    std::unique_ptr<Socket> socket_;
    bool open_ = false;
    int connectError_ = 0;
    bool connectDone_ = false;
    bool closedByDevice_ = false;
    Bytes in_;
    Bytes out_;
    std::deque<Frame104> frames_;
    uint16_t vs_ = 0;
    uint16_t vr_ = 0;
    uint16_t ackedVr_ = 0;  // the N(R) last sent
    uint16_t deviceAck_ = 0;
    int unacked_ = 0;
    int64_t oldestUnackedMs_ = 0;
    bool withholding_ = false;
    bool answerTests_ = true;
    size_t invalidOctets_ = 0;
    size_t testsFromDevice_ = 0;
    CProbeLog log_;
};

// Milliseconds of a steady clock.
int64_t NowMs();

}  // namespace orvo::conformance
