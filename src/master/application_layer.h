#pragma once
// The IEC 60870-5 application layer both masters share: it builds every
// command ASDU, interprets what the device sends (points, command answers),
// keeps the select-before-operate state and the commands awaiting answers,
// and reports through the master's run sink (lines, points, command events).
// The masters own their links and call it on their own thread only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "iec60870/command_answers.h"
#include "iec60870/information_objects.h"
#include "master/asdu_link.h"
#include "runtime/orvo_master.h"

namespace orvo {

class CApplicationLayer {
public:
    // What differs between the protocols above the link.
    struct Profile {
        // Whether the protocol has a command type, and its name in the refusal.
        bool (*available)(uint8_t ti) = nullptr;
        const char* name = "";
        // How monitor objects are addressed.
        ObjectLayout objects;
        // The accounts of monitor ASDUs keep each master's wording.
        enum class Accounts { Iec104, Iec101 } accounts = Accounts::Iec104;
        // What ended in a dropped command's line ("连接", "链路").
        const char* linkWord = "";
    };

    // `controlState` is the master's published select-before-operate state.
    CApplicationLayer(IAsduLink& link, IOrvoMaster& master, std::atomic<int32_t>& controlState,
                      Profile profile);

    // ---- the operator's operations (the master's thread) ----
    // Each returns whether its ASDU was written; a refusal has been reported.
    bool GeneralInterrogation();
    // No link check: the callers send it only while the link is up.
    bool CounterInterrogation(uint8_t qualifier);
    bool ClockSync();
    void SelectControl(int32_t address, int32_t value);
    void ExecuteControl();
    void CancelControl();
    void EndControlWait(IOrvoMaster::ControlWaitEnd how);
    void Setpoint(int32_t address, float value);
    void IssueCommand(const CommandSpec& spec, CommandMode mode);

    // ---- what the device sent ----
    // One ASDU: false when shorter than its header or an answer to no
    // command sent (its Stray event told), which changes nothing.
    bool AsduReceived(const uint8_t* asdu, size_t length);
    // The ASDU's interpretation alone, without matching it to the commands
    // sent (a decoder fed directly).
    void Interpret(const uint8_t* asdu, size_t length);
    // A command ASDU the master sent, read back from a capture: what its
    // answers must repeat.
    void RecordSent(const uint8_t* asdu, size_t length);

    // ---- the link ----
    // The select and what awaits an answer end with the link; the procedure
    // is told by a Dropped event. The masters call it at every end of their
    // link, so nothing of an old link's select is used on a new one.
    void LinkDown();

private:
    struct Header {
        uint8_t ti = 0;
        uint8_t vsq = 0;
        uint8_t cot = 0;  // cause octet: cause, P/N, T
        int cause = 0;
        bool negative = false;
        uint16_t commonAddress = 0;
        const uint8_t* objects = nullptr;  // after the data unit identifier
        int bytes = 0;
    };
    bool ReadHeader(const uint8_t* asdu, size_t length, Header& h) const;
    size_t HeaderSize() const;
    int32_t ObjectAddress(const uint8_t* at) const;

    // Builds nothing: sends `asdu`, records it and posts its Sent event; a
    // frame not written ends the command as NotSent, `what` naming it.
    bool SendCommand(const uint8_t* asdu, size_t size, const std::string& what,
                     const CommandSpec* spec = nullptr, CommandMode mode = CommandMode::Direct);
    iec60870::CommandTarget Target(uint32_t objectAddress) const;
    bool SendQualifierCommand(uint8_t ti, uint8_t qualifier, const char* what);
    void Refuse(CommandKind command, const std::string& reason);
    void Refuse(const CommandSpec& spec, CommandMode mode, const std::string& reason);
    std::string CommandFault(const CommandSpec& spec, CommandMode mode) const;
    bool Selected() const;
    void Deselect();

    bool TakeAnswer(CommandEvent& answer);
    void TakeReadData(const Header& h);
    void InterpretCommandReply(const Header& h, const uint8_t* asdu, size_t length);
    void InterpretSequenceReply(const Header& h, const uint8_t* asdu, size_t length);
    void InterpretOtherCommandReply(const Header& h, const uint8_t* asdu, size_t length);
    bool InSequence(const Header& h) const;
    void PostConfirmedCommand(const uint8_t* asdu, size_t length);

    // Monitor ASDUs (application_monitor.cpp), in each master's wording.
    void InterpretMonitor(const Header& h);
    void Objects104(const InfoObjectType& type, const Header& h, bool parse);
    void Objects101(const InfoObjectType& type, const Header& h);
    void Totals101(const Header& h);

    void PostOutput(std::string_view text, int32_t colour) const;
    void PostParse(std::string_view text, int32_t colour) const;
    void PostPoints(const PointUpdate* points, size_t count) const;
    void PostEvent(const CommandEvent& event) const;

    IAsduLink& m_link;
    IOrvoMaster& m_master;
    std::atomic<int32_t>& m_controlState;
    Profile m_profile;

    // The command of the select-before-operate sequence.
    CommandSpec m_control;
    // The last setpoint sent at once: names a refusal too short to say it.
    CommandSpec m_setpoint;
    // A cancel's deactivation awaits its confirmation; a new select may
    // already be under way, which that confirmation must not end.
    bool m_bDeactivationPending = false;
    uint16_t m_nTestCounter = 0;  // TSC of the next time-tagged test command
    iec60870::SentCommands m_sent;
    DecodedObjects m_decoded;  // scratch space, reused for every ASDU
};

}  // namespace orvo
