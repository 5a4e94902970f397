#pragma once
// The master thread common to both IEC 101 masters: parameters, serial channel,
// FT1.2 framing, and the operator operations, which the application layer
// (master/) carries out over the variable frames. The
// link procedures (unbalanced CIec101Thread, balanced CPh101Thread) supply
// OnFrameReceived and OnLinkTimer and, where they differ, the FCB rules.
//
// Threading: everything runs on the master thread. The IOrvoMaster
// operations may be called from any thread and queue themselves there, so
// frame building (FCB toggle, last frame), the control state and the channel
// have one owner.

#include <atomic>
#include <cstdint>
#include <string>

#include "capture/capture_writer.h"
#include "iec101/iec101_params.h"
#include "iec60870/command_encoding.h"
#include "master/application_layer.h"
#include "master/asdu_link.h"
#include "platform/serial_channel.h"
#include "runtime/orvo_master.h"
#include "runtime/thread.h"

namespace orvo {

// The ASDU of a received variable frame, located in the frame's bytes.
struct Iec101Asdu {
    uint8_t control = 0;  // control field of the frame
    int function = 0;     // control AND 0x0F
    bool acd = false;     // bit 5 of the control field
    int ti = 0;
    int vsq = 0;
    bool sq = false;                // VSQ bit 7
    int count = 0;                  // VSQ bits 0-6
    int cause = 0;                  // cause of transmission, bits 0-5
    bool negative = false;          // P/N bit
    bool test = false;              // T bit
    const uint8_t* body = nullptr;  // information objects
    int bodyLength = 0;             // bytes up to, not including, the checksum
    const uint8_t* unit = nullptr;  // the whole ASDU, from its type identification
    int unitLength = 0;
};

class CIec101ThreadBase : public CThread, public IOrvoMaster, private IAsduLink {
public:
    static constexpr int kReceiveBufferSize = 4096;
    static constexpr int kMaxFrameLength = 320;
    // A port that went away is tried again this often until it is back.
    static constexpr uint32_t kReopenIntervalMs = 3000;

    CIec101ThreadBase();
    ~CIec101ThreadBase() override;

    // Given before the thread starts; the 1-or-2 rule for the address
    // lengths is applied again here.
    void SetParams(const Iec101Params& params);
    const Iec101Params& Params() const { return m_params; }

    // CThread: open the channel and report; close it; one pass of timers,
    // received frames and the link routine.
    bool InitInstance() override;
    int ExitInstance() override;
    void Poll() override;
    // Stuck at its stop: it reports to nobody any more.
    void OnAbandoned() override;

    // IOrvoMaster, from any thread (queued on the master's).
    void GeneralInterrogation() override;
    void ClockSync() override;
    void SelectControl(int32_t address, int32_t value) override;
    void ExecuteControl() override;
    void CancelControl() override;
    void EndControlWait(ControlWaitEnd how) override;
    void Setpoint(int32_t address, float value) override;
    void IssueCommand(const CommandSpec& spec, CommandMode mode) override;

    // ---- FT1.2 frames (master thread, or a master not running) ----
    // The octets come from ft12_codec; these add the link state (FCB/FCV)
    // and the parameters (addresses, field lengths).
    // Fixed frame: 5 or 6 bytes. Asks GetFixedFrameFcb for FCV/FCB.
    int BuildFixedFrame(int function, bool prm, uint8_t* out);
    // Variable frame with one object (VSQ 1), function 3. Asks
    // GetVariableFrameFcb. `out` must hold infoLength + 15 bytes.
    int BuildVariableFrame(int ti, int cause, const uint8_t* info, int infoLength, uint8_t* out);
    // Logs, writes, keeps the frame as the last frame when it was written
    // whole (a frame reported as not sent must never go out later by a
    // retransmission), calls OnFrameSent. The length when every byte was
    // written, else -1. Refused (nothing written, nothing logged) when the
    // channel is closed or the length is not within 1..kMaxFrameLength.
    int SendFrame(const uint8_t* data, int length);
    // BuildFixedFrame / BuildVariableFrame followed by SendFrame. A variable
    // frame the link procedure holds back (HoldUserData) answers 0; it is
    // built and sent when the procedure releases it.
    int SendFixedFrame(int function, bool prm);
    int SendVariableFrame(int ti, int cause, const uint8_t* info, int infoLength);
    // The last frame again, byte for byte (same FCB).
    void ResendLastFrame();
    void AppendReceived(const uint8_t* data, int count);
    // Takes every complete frame out of the receive buffer: logs it, restarts
    // the since-receive and idle timers, calls OnFrameReceived.
    void ProcessReceived();
    int ReceivedCount() const { return m_nReceiveCount; }

    // Link state back to all zero, receive buffer emptied, last tick now. A
    // select and every command awaiting an answer end with the link.
    void ResetLink();
    // A frame the master sent, read back from a capture: its command is what
    // the answers that follow must repeat, as in the live run.
    void RecordSentFrame(const uint8_t* frame, int length);
    // The master decodes a capture read back: what it would send next is not announced.
    void SetReplay() { m_bReplay = true; }

    // ---- ASDUs ----
    // Locates the ASDU of a variable frame. False when the frame is shorter
    // than its header (negative body length).
    bool ParseVariableFrame(const uint8_t* frame, int length, Iec101Asdu& asdu) const;
    // The ASDU to the application layer; an answer to no command sent goes
    // no further; the end of an interrogation -> HandleInterrogationResponse.
    void DispatchAsdu(const Iec101Asdu& asdu);
    void HandleInterrogationResponse(int cause, bool negative);
    // The application layer's interpretation of an ASDU of `count` objects
    // in `body`, without matching it to the commands sent. `cause` is the
    // 6-bit cause; `negative` the P/N bit.
    void DecodeAsdu(int count, int ti, bool sq, int cause, bool negative, const uint8_t* body,
                    int length);
    // Both return 0 when the command went, else -1 (its refusal reported).
    int SendGeneralInterrogation();
    int SendCounterInterrogation();
    // From any thread: the counter interrogation once the link is up.
    void CounterInterrogation();
    // The timed interrogation of both link procedures: timer to 0, the blue
    // "periodic interrogation" line, SendGeneralInterrogation.
    void PeriodicInterrogation();

    // The field lengths of this master's ASDUs.
    iec60870::AsduLayout Layout() const override;

    // ---- inspection (master thread, or a master not running) ----
    const Iec101LinkState& LinkState() const { return m_link; }
    // Why the link is not (or no longer) up, in words, for a headless run's
    // final reason.
    std::string LinkProblem() const;
    bool IsChannelOpen() const { return m_channel.IsOpen(); }
    // Every serial chunk read and written from now on also goes to `writer` (before the start).
    void SetCapture(std::shared_ptr<capture::CaptureWriter> writer);
    // Bytes taken from the channel since the start (any thread).
    uint64_t ReceivedBytes() const { return m_nReceivedBytes.load(std::memory_order_acquire); }

    // ---- link procedure hooks ----
    // One complete, checksum-correct frame.
    virtual void OnFrameReceived(const uint8_t* frame, int length) = 0;
    // The periodic link routine, at the end of every Poll.
    virtual void OnLinkTimer() = 0;
    // After every send and resend, with the frame and whether it was written
    // whole; restarts the since-send timer.
    virtual void OnFrameSent(const uint8_t* frame, int length, bool written);
    // Asked before a variable frame is built: true when the link procedure
    // keeps it back for now (it then owns the bytes and sends them later).
    virtual bool HoldUserData(int ti, int cause, const uint8_t* info, int infoLength);
    // FCV from the link state's flag, FCB the toggle after flipping it.
    virtual void GetVariableFrameFcb(bool& fcv, bool& fcb);
    virtual void GetFixedFrameFcb(bool& fcv, bool& fcb);

protected:
    // Closes the channel and stops watching its descriptor.
    void CloseChannel();
    // Reads what the channel holds into the receive buffer; closes the
    // channel with a red line when the device fails, and from then on
    // reopens it every kReopenIntervalMs until it is back.
    void ReadChannel(short revents);
    // The link timers move on by the time since the last call (at most a
    // second, so one pass never fires several time-outs).
    void AdvanceTimers(uint32_t now);
    void ReopenChannel(uint32_t now);
    // The port went away or came back: the link procedure returns to its
    // first step. The base resets the link state.
    virtual void OnChannelLost();

    Iec101Params m_params;
    Iec101LinkState m_link;
    platform::CSerialChannel m_channel;

    // Received bytes not yet taken as frames: m_nReceiveCount of them from
    // m_nReceiveStart on, oldest first.
    uint8_t m_receiveBuffer[kReceiveBufferSize] = {};
    int m_nReceiveStart = 0;
    int m_nReceiveCount = 0;
    uint8_t m_lastFrame[kMaxFrameLength] = {};
    int m_nLastFrameLength = 0;
    uint32_t m_nLastTick = 0;
    std::string m_strLinkProblem;  // see LinkProblem
    bool m_bChannelLost = false;   // closed by a failure: reopened by Poll
    bool m_bReplay = false;
    uint32_t m_tReopenTried = 0;
    std::string m_strReopenError;  // the last reopen failure shown

    // Commands, their answers and the monitor ASDUs.
    CApplicationLayer m_app{*this, *this, ControlState, ApplicationProfile()};

private:
    // The application layer's link: an ASDU goes in a variable frame while
    // the link is up (iec101_thread_base_commands.cpp).
    AsduSendResult SendAsdu(const uint8_t* asdu, size_t size) override;
    bool MaySend() const override;
    iec60870::CommandTarget Station() const override;
    static CApplicationLayer::Profile ApplicationProfile();
    // The link went down: the select and what waits for an answer end with
    // it, the procedure told by a Dropped event.
    void EndCommandsWithLink();
    void PostFrameLog(const uint8_t* data, int length, bool sent);

    std::atomic<uint64_t> m_nReceivedBytes{0};
};

}  // namespace orvo
