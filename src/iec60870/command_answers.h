#pragma once
// Which command an answer of the outstation belongs to. A confirmation,
// termination or refusal answers only the command it repeats: the same type,
// object and common address, value or state, S/E bit and test bit, under a
// cause that answers the cause sent. Both masters judge every answer by these
// rules before it changes anything, and tell the procedure that follows their
// events what they judged, so that the two never disagree.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "iec60870/command_spec.h"
#include "iec60870/information_objects.h"
#include "iec60870/records.h"

namespace orvo::iec60870 {

// Whether a command ASDU with this cause answers a command: a refusal, the
// confirmation of an activation or deactivation, or a termination.
bool IsAnswerCause(uint8_t cause, bool negative);

// What `answer` (a command ASDU the outstation sent) differs in from `sent`
// (the command as the master sent it), each as "信息体地址=24578（应为24577）":
// type, common and object address, value or state, S/E, test bit, and a cause
// that does not answer the one sent (an activation is confirmed or, unless it
// is a select, terminated; a deactivation confirmed; a read refused, its data
// come as the object itself). Empty when it answers `sent`.
std::vector<std::string> AnswerDifferences(const CommandEvent& sent, const CommandEvent& answer);

// What the lines call a command sent: "遥控预置", "双点命令执行", "遥控撤销",
// "总召唤命令".
std::string SentCommandName(const CommandEvent& sent);

// The commands a master sent whose answers may still come: the select or
// execute of the sequence, the deactivation of a cancel, the last command
// sent at once, and the interrogations and the clock synchronisation.
// The Dropped event of the sequence's step `step` (Select, Execute or
// Cancel) of `control`, whose link ended: `link` names it ("连接", "链路")
// in the red line, its reason.
CommandEvent DroppedCommandEvent(const CommandSpec& control, CommandKind step, const char* link);

// The line of a read's answer (TakeReadData): the address and the value read.
std::string ReadDataText(const CommandEvent& answer);

class SentCommands {
public:
    // Commands sent at once kept for their answers at most (a script's burst);
    // the oldest go first.
    static constexpr size_t kMaxDirect = 4096;

    // A command the master sent, as its Sent event. A select or execute takes
    // the place of the one before it, as does a deactivation; commands sent
    // at once are all kept until their final answer.
    void Record(const CommandEvent& sent);
    // True when `answer` (a Received event) answers a command sent, or is no
    // answer at all (a cause no command is answered with): the master then
    // takes it as it always has. False for a stray answer, which becomes its
    // Stray event: its red line, naming what differs, as its reason. An
    // interrogation's or the clock's answer with none of its kind sent is
    // taken as before. A final answer (a refusal, a deactivation's
    // confirmation, a termination) is the last of its command: a repetition
    // of it is stray.
    bool Accepts(CommandEvent& answer);
    // The connection ended: nothing sent on it is answered on the next.
    void Forget();

    // A monitoring ASDU of type `ti` (cause octet `cot`, common address) while
    // a read awaits its data, decoded into `points` and `objects`: the read's
    // answer (a Received event of the read with the value shown, which ends
    // it), or a Stray event for requested data that answer no read sent
    // (cause 5 with another address, common address or the test bit). None
    // when no read awaits or the data were not requested.
    std::optional<CommandEvent> TakeReadData(uint8_t ti, uint8_t cot, uint16_t commonAddress,
                                             const std::vector<PointUpdate>& points,
                                             const std::vector<ObjectDetail>& objects);
    // The read that awaits its data; null when none does.
    const CommandEvent* PendingRead() const;

private:
    std::optional<CommandEvent> sequence_;  // select or execute
    std::optional<CommandEvent> cancel_;    // the deactivation
    std::deque<CommandEvent> direct_;       // sent at once, no remote control
    std::optional<CommandEvent> interrogation_;
    std::optional<CommandEvent> counterInterrogation_;
    std::optional<CommandEvent> clockSync_;
    std::optional<CommandEvent> read_;  // awaits its data
};

}  // namespace orvo::iec60870
