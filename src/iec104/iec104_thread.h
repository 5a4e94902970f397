#pragma once
// The IEC 104 master: one worker thread owning one TCP connection to the
// outstation. It feeds the APCI link (apci_link.h) with what the socket read
// and the clock, and writes what the link gives; the application layer
// (master/) builds the commands and interprets the ASDUs the I-frames carry;
// the operator's commands queue themselves on the master's thread and call
// it there.

#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_writer.h"
#include "iec104/apci_link.h"
#include "iec104/iec104_params.h"
#include "iec60870/apci_codec.h"
#include "master/application_layer.h"
#include "master/asdu_link.h"
#include "platform/async_socket.h"
#include "runtime/link_retry.h"
#include "runtime/orvo_master.h"
#include "runtime/thread.h"

namespace orvo {

enum LinkState : int32_t {
    LINK_DISCONNECTED = 0,
    LINK_CONNECTING = 1,
    LINK_CONNECTED = 2,
    LINK_STARTING = 3,
    LINK_ACTIVE = 4,
};

class CIec104Thread;

class CIec104Socket : public platform::AsyncSocket {
public:
    CIec104Socket(platform::IoLoop& loop, CIec104Thread* owner)
        : AsyncSocket(loop), m_pThread(owner) {}

    bool m_bConnected = false;

protected:
    void OnConnect(int error) override;
    void OnTlsHandshake() override;
    void OnReceive(int error) override;
    void OnClose(int error) override;
    void OnSend(int error) override;

private:
    CIec104Thread* m_pThread;
};

class CIec104Thread : public CThread,
                      public IOrvoMaster,
                      private iec104::IApciLinkOutput,
                      private IAsduLink {
public:
    static constexpr int kRecvBufferSize = static_cast<int>(iec104::CApduFramer::kBufferSize);
    static constexpr uint32_t kEndOfInitWaitMs = 1000;
    // Bytes of frames the socket did not take yet; beyond this a send fails.
    static constexpr size_t kMaxPendingSend = 65536;
    // Sequence numbers count modulo 32768.
    static constexpr uint16_t kSeqMask = iec104::kSeqMask;
    // How long Stop waits for the device to confirm STOPDT before closing.
    static constexpr int kStopDtWaitMs = 1000;
    // After a TLS 1.3 handshake the device's verdict on our certificate comes
    // with its first record (a session ticket, or the alert that refuses us).
    // A device that sends no ticket says nothing until STARTDT: after this
    // long without a word the session is taken as accepted.
    static constexpr uint32_t kTlsVerdictWaitMs = 1000;

    CIec104Thread();
    ~CIec104Thread() override;

    // Called before the thread starts (or before InitInstance in a test).
    void SetParams(const Iec104Params& params);

    bool InitInstance() override;
    int ExitInstance() override;
    void Poll() override;
    // The earliest of the deadlines RunStateMachine checks, the link's included.
    int MsUntilDue() override;

    void GeneralInterrogation() override;
    void ClockSync() override;
    void SelectControl(int32_t address, int32_t value) override;
    void ExecuteControl() override;
    void CancelControl() override;
    void EndControlWait(ControlWaitEnd how) override;
    void Setpoint(int32_t address, float value) override;
    void IssueCommand(const CommandSpec& spec, CommandMode mode) override;
    bool HasTimeTaggedCommands() const override { return true; }
    void CounterInterrogation();

    bool SendFrame(const uint8_t* data, size_t size);
    void ResetLink();
    // 0 when the ASDU is shorter than its header, else 1.
    int InterpretAsdu(const uint8_t* asdu, int length);
    // Bytes as the socket would deliver them, framed and handled at once as
    // the next Poll would: drives the receive path without a connection.
    void FeedReceived(const uint8_t* data, size_t size);

    // The link state may be read from any thread; the rest only on the
    // master's thread or while it does not run (tests).
    int32_t GetLinkState() const { return m_nLinkState; }
    uint16_t GetSendSeq();
    uint16_t GetRecvSeq();
    int32_t GetBufferedBytes();
    // I-frames sent and not yet acknowledged, and those waiting for room in the window.
    int32_t GetUnackedSent();
    size_t GetWaitingIFrames();
    // Received bytes that framed nothing and were discarded, since the start.
    uint64_t GetDroppedNoiseBytes();
    // Why the link is not (or no longer) up, in words, for a headless run's
    // final reason; empty while nothing has failed.
    std::string LinkProblem();
    // Why the link is down and when the next connect starts (the status bar).
    LinkRetry LinkRetryState() const;
    const Iec104Params& Params() const { return m_params; }
    // "TLSv1.3 TLS_AES_256_GCM_SHA384" while a TLS connection is up; empty
    // on a plain one or without a connection (iec104_tls.cpp).
    std::string TlsStatus() const;

    // Every byte sent and read from now on also goes to `writer` (before the start).
    void SetCapture(std::shared_ptr<capture::CaptureWriter> writer);

    // Reading a capture back: the master never runs and never sends; what
    // the device sent goes through FeedReceived, taken as it came (sequence
    // numbers are the capture's, not checked against a state of our own).
    void SetReplay();
    // The master's side of a capture: each frame as a sent line.
    void FeedSent(const uint8_t* data, size_t size);
    // Bytes of one direction the capture does not hold: a red line, and
    // what was half-received is dropped, so decoding resumes at the next frame.
    void FeedGap(bool fromMaster, uint64_t size);

private:
    friend class CIec104Socket;

    // The deadlines of the connection and of the interrogations; the link
    // keeps its own (apci_link.cpp). One row each: when it passes, and what
    // is done then (false: later rows wait for the next turn).
    struct Deadline {
        iec104::Due (*due)(const CIec104Thread& thread, uint32_t now);
        bool (*act)(CIec104Thread& thread, uint32_t now);
    };
    static const Deadline kDeadlines[];

    class Loop : public platform::IoLoop {
    public:
        explicit Loop(CThread& thread) : thread_(thread) {}
        void Watch(int fd, short events, Handler handler) override {
            thread_.WatchFd(fd, events, std::move(handler));
        }
        void SetEvents(int fd, short events) override { thread_.SetFdEvents(fd, events); }
        void Unwatch(int fd) override { thread_.UnwatchFd(fd); }

    private:
        CThread& thread_;
    };

    void HandleConnect(int error);
    void HandleTlsHandshake();
    void ConnectFailed(int error);
    // Bytes read: 0 when nothing waited or the device closed, -1 on an error.
    ssize_t HandleReceive();
    void HandleClose(int error);
    void HandleWritable();
    bool CreateSocket();
    void StartConnect(bool reconnect);
    // The link gave the connection up (a fault of the protocol).
    void DropConnection();
    // Frames and handles what the socket delivered (the link, or a capture's decoder).
    void ProcessReceived();
    // Sends at once while fewer than k I-frames are unacknowledged, else
    // queues behind the ones already waiting; false when refused.
    bool SendIFrame(const uint8_t* asdu, size_t size);
    // What the link gives (IApciLinkOutput).
    bool WriteFrame(const uint8_t* frame, size_t size) override;
    void FrameReceived(const uint8_t* frame, size_t size) override;
    void NoiseDiscarded(const std::string& line, size_t count) override;
    void AsduReceived(const uint8_t* asdu, size_t size) override;
    void LinkEvent(const iec104::ApciEvent& event) override;
    void LinkFaulted(const iec104::ApciEvent& event);
    // The parse line of a U-frame received, live or read back.
    void ReportUFrame(uint8_t function);
    // A capture's frame read back, taken as it came (iec104_capture.cpp).
    bool ReplayFrame(const iec104::Apci& apci, const uint8_t* frame);
    // The capture's view of the connection (iec104_capture.cpp).
    void RecordConnected();
    void RecordSent(const uint8_t* data, ssize_t size);
    void RecordReceived(const uint8_t* data, ssize_t size);
    void RecordClosed();
    void WarnCommonAddress(uint16_t address);
    void StopDataTransfer();
    // TLS (iec104_tls.cpp). AttachTls: false (with its red line) when the
    // certificates cannot be used; the connect is then retried t0 later,
    // never in plain text.
    bool AttachTls();
    void ReportTlsUp();
    void ReportTlsFailure();
    void Rekey(uint32_t now);
    bool TlsRekeyArmed() const;
    void RunStateMachine();
    void OnAbandoned() override;

    // The application layer's link (iec104_asdu.cpp): an ASDU goes in an
    // I-frame, while data transfer is started.
    AsduSendResult SendAsdu(const uint8_t* asdu, size_t size) override;
    bool MaySend() const override;
    iec60870::AsduLayout Layout() const override;
    iec60870::CommandTarget Station() const override;
    static CApplicationLayer::Profile ApplicationProfile();
    // A command ASDU of the master read back from a capture: what its
    // answers must repeat.
    void RecordSentCommand(const uint8_t* asdu, size_t size);
    // The connection ended: the select and what waits for an answer on it
    // end with it, the procedure told by a Dropped event.
    void EndCommandsWithConnection();

    Iec104Params m_params;
    std::string m_strRemoteAddr = "127.0.0.1";
    std::string m_strLinkProblem;
    // With m_strLinkProblem, as numbers: the last fault and the reconnects
    // since the link was last active.
    LinkFault m_linkFault = LinkFault::None;
    int m_nLinkErrno = 0;
    uint32_t m_nRetries = 0;

    // The APCI link of the current connection.
    iec104::CApciLink m_link{*this};
    std::atomic<int32_t> m_nLinkState{LINK_DISCONNECTED};
    uint32_t m_tLastConnect = 0;
    // The interrogations of the current connection: what the thread's
    // deadlines start from. A new connection starts them over (one assignment).
    struct Interrogations {
        uint32_t tLastGi = 0;
        bool giSent = false;  // tLastGi holds a time (0 is a valid tick)
        uint32_t tGiTerminated = 0;
        bool giTerminated = false;
        bool kwhPending = false;
        uint32_t tEndInitWait = 0;
        bool endInitWait = false;
        bool firstGiDone = false;
    };
    Interrogations m_gi;
    // Common addresses other than the configured one already warned about.
    std::bitset<65536> m_warnedCommonAddress;

    Loop m_loop;
    std::unique_ptr<CIec104Socket> m_pSocket;
    // Made at the first connect, kept across reconnects: it holds the session
    // a reconnect resumes.
    std::shared_ptr<platform::TlsContext> m_tlsContext;
    uint32_t m_tTlsKeyed = 0;       // handshake or last re-key
    uint32_t m_tTlsHandshake = 0;   // the verdict on our certificate awaited since
    bool m_bTlsRekeyStuck = false;  // the peer cannot renew keys: said once per connection
    std::vector<uint8_t> m_pendingSend;
    std::shared_ptr<capture::CaptureWriter> m_capture;
    // Reading a capture back: the device's bytes go through a framer of
    // their own, never through the link and its sequence numbers.
    bool m_bReplay = false;
    iec104::CApduFramer m_replayReceived;
    bool m_bReplayStopped = false;      // STOPDT_CON read: I-frames not taken until STARTDT
    std::vector<uint8_t> m_replaySent;  // the master's bytes not yet a whole frame

    // Commands, their answers and the monitor ASDUs.
    CApplicationLayer m_app{*this, *this, ControlState, ApplicationProfile()};
};

}  // namespace orvo
