#pragma once
// The IEC 104 master: one worker thread owning one TCP connection to the
// outstation. It feeds the APCI link (apci_link.h) with what the socket read
// and the clock, and writes what the link gives; received ASDUs are
// interpreted in iec104_asdu.cpp; the operator's commands queue themselves
// on the master's thread and build their I-frames there.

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
#include "iec60870/command_answers.h"
#include "iec60870/information_objects.h"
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

class CIec104Thread : public CThread, public IOrvoMaster, private iec104::IApciLinkOutput {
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

    // ASDU interpretation (iec104_asdu.cpp).
    void InterpretObjects(const InfoObjectType& type, const uint8_t* asdu, int length, bool parse);
    void InterpretCommandReply(const uint8_t* asdu, int length);
    // A command the master refuses before sending: the red line, the reason
    // to the open dialog at once, and the NotSent event (iec104_commands.cpp).
    void RefuseCommand(CommandKind command, const std::string& reason);
    void RefuseCommand(const CommandSpec& spec, CommandMode mode, const std::string& reason);
    // Why `spec` may not go now; empty when it may (under the command lock).
    std::string CommandFault(const CommandSpec& spec, CommandMode mode) const;
    // The answer to a command of a type other than 45, 50 and 103.
    void InterpretOtherCommandReply(const uint8_t* asdu, int length);
    // The 遥控/遥调 row of a confirmed command, from the confirmation itself.
    void PostConfirmedCommand(const uint8_t* asdu, int length);
    // A select-before-operate answer of any selectable type.
    void InterpretSequenceReply(const uint8_t* asdu, int length);
    // SendIFrame, then the Sent event of the command; a frame not written
    // ends the command as not sent, `what` naming it in the red line
    // (iec104_commands.cpp).
    bool SendCommand(const uint8_t* asdu, size_t size, const std::string& what);
    // A command ASDU of the master, kept as what its answers must repeat.
    void RecordSentCommand(const uint8_t* asdu, size_t size);
    // False for an answer to no command sent: its red line and its Stray
    // event are posted, and nothing else is done with it.
    bool TakeAnswer(CommandEvent& answer);
    // Requested data (cause 5) while a read awaits them: the read's answer.
    void TakeReadData(uint8_t ti, const uint8_t* asdu);
    // The connection ended: the select and what waits for an answer on it
    // end with it, the procedure told by a Dropped event.
    void EndCommandsWithConnection();
    // The deactivation of the held select (cause 8); under the command lock.
    void DeselectHeld();
    DecodedObjects m_decoded;  // scratch space, reused for every ASDU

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
    int32_t m_nYkPoint = 0;
    uint8_t m_nYkValue = 0;
    // A select went out and was neither executed, refused nor cancelled: the
    // device may hold the point even after the dialog gave up waiting.
    bool m_bSelectHeld = false;
    // A cancel's deactivation awaits its confirmation; a new select may
    // already be under way, which that confirmation must not end.
    bool m_bDeactivationPending = false;
    int32_t m_nYtPoint = 0;
    float m_fYtValue = 0.0f;
    // The command of the select-before-operate sequence (a single command
    // by SelectControl, any selectable type by IssueCommand), and the last
    // command sent at once that is none of it.
    CommandSpec m_control;
    CommandSpec m_direct;
    // The commands sent whose answers may still come.
    iec60870::SentCommands m_sent;
    uint16_t m_nTestCounter = 0;  // TSC of the next 107
    uint32_t m_tLastGi = 0;
    bool m_bGiSent = false;  // last GI holds a time (0 is a valid tick)
    uint32_t m_tLastConnect = 0;
    uint32_t m_tGiTerminated = 0;
    bool m_bGiTerminated = false;
    bool m_bKwhPending = false;
    uint32_t m_tEndInitWait = 0;
    bool m_bEndInitWait = false;
    bool m_bFirstGiDone = false;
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
};

}  // namespace orvo
