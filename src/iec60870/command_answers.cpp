/*
 * Keeps the commands a master has sent and decides which of them an incoming answer belongs to.
 * Record files a sent event in a slot by its kind or in the queue `direct_`; Accepts runs Compare
 * against those records, takes a match without differences, and normally rewrites an unmatched
 * answer in place as a stray with its reason. A read is held twice, because its refusal comes
 * through Accepts and its data through TakeReadData. Final answers release the records of
 * sequences, cancels and direct commands, and Forget empties everything.
 */
#include "iec60870/command_answers.h"

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/point_format.h"
#include "platform/text_format.h"

namespace orvo::iec60870 {

using platform::Format;

namespace {

// What the value of a type is called in a difference.
const char* ValueName(uint8_t ti) {
    // Compare passes the type without its time tag, so tagged commands get the same word as plain
    // ones.
    if (IsControlType(ti)) return "状态";
    switch (ti) {
        case C_IC_NA_1:
        case C_CI_NA_1:
        case C_RP_NA_1:
        case P_AC_NA_1:
            return "限定词";
        default:
            return "值";
    }
}

// The causes that answer the cause sent, as a difference names them.
const char* ExpectedCauses(const CommandEvent& sent) {
    // These texts must stay in step with CauseAnswers, which makes the actual decision; a rule
    // changed there alone would leave the line naming the wrong expected cause.
    if (sent.cause == COT_DEACTIVATION) return "9";
    if (sent.cause == COT_REQUEST) return "5 的数据或否定应答";
    if (IsSelectable(sent.typeId) && sent.selectBit) return "7";
    return "7 或 10";
}

// A refusal is accepted first, whatever was sent. Otherwise an activation takes 7 or 10, a select
// only 7 and a deactivation only 9.
bool CauseAnswers(const CommandEvent& sent, const CommandEvent& answer) {
    if (IsRefusalCause(answer.cause, answer.negative)) return true;
    switch (sent.cause) {
        case COT_ACTIVATION:
            // A select is confirmed, never terminated.
            if (IsSelectable(sent.typeId) && sent.selectBit) return answer.cause == COT_ACT_CON;
            return answer.cause == COT_ACT_CON || answer.cause == COT_ACT_TERM;
        case COT_DEACTIVATION:
            return answer.cause == COT_DEACT_CON;
        default:
            return false;  // a read's data are no command ASDU
    }
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) {
        if (!text.empty()) text += "，";
        text += p;
    }
    return text;
}

// How many fields of `answer` differ from `sent`; each said in `texts` when given.
int Compare(const CommandEvent& sent, const CommandEvent& answer, std::vector<std::string>* texts) {
    // The texts come in as callables, so nothing is formatted when `texts` is null. Accepts relies
    // on this: it may compare one answer with thousands of queued commands and needs just the
    // count.
    int n = 0;
    auto differs = [&](bool different, auto&& text) {
        if (!different) return;
        ++n;
        if (texts != nullptr) texts->push_back(text());
    };
    differs(answer.typeId != sent.typeId,
            [&] { return Format("类型标识=%d（应为%d）", answer.typeId, sent.typeId); });
    differs(answer.commonAddress != sent.commonAddress, [&] {
        return Format("公共地址=%d（应为%d）", answer.commonAddress, sent.commonAddress);
    });
    differs(answer.objectAddress != sent.objectAddress, [&] {
        return Format("信息体地址=%u（应为%u）", answer.objectAddress, sent.objectAddress);
    });
    // The doubles are compared exactly, so the recorded value has to be the one the outstation
    // echoes, after any rounding for the wire, or its answer counts as different.
    differs(answer.value != sent.value, [&] {
        return Format("%s=%.9g（应为%.9g）", ValueName(WithoutTimeTag(sent.typeId)), answer.value,
                      sent.value);
    });
    // The S/E bit counts only for types that can be selected; for the others a difference in it is
    // ignored.
    differs(IsSelectable(sent.typeId) && answer.selectBit != sent.selectBit, [&] {
        return Format("S/E=%d（应为%d）", answer.selectBit ? 1 : 0, sent.selectBit ? 1 : 0);
    });
    differs(answer.test != sent.test,
            [&] { return Format("T=%d（应为%d）", answer.test ? 1 : 0, sent.test ? 1 : 0); });
    differs(!CauseAnswers(sent, answer),
            [&] { return Format("传送原因=%d（应为%s）", answer.cause, ExpectedCauses(sent)); });
    return n;
}

// A final answer is the last of its command: a refusal, a deactivation's
// confirmation, a termination.
bool IsFinal(const CommandEvent& answer) {
    // A positive cause 7 is not final: the record stays, so that a termination with cause 10 can
    // still match it.
    return IsRefusalCause(answer.cause, answer.negative) || answer.cause == COT_DEACT_CON ||
           answer.cause == COT_ACT_TERM;
}

// The red line of a stray answer to `sent`.
std::string StrayText(const CommandEvent& sent, const std::vector<std::string>& differences) {
    const std::string name = SentCommandName(sent);
    return Format("收到与所发%s不符的应答：%s，%s仍未得到应答", name.c_str(),
                  Join(differences).c_str(), name.c_str());
}

}  // namespace

// A positive answer with another cause, such as 5, gives false, and Accepts then lets it through
// without looking at the records.
bool IsAnswerCause(uint8_t cause, bool negative) {
    return IsRefusalCause(cause, negative) || cause == COT_ACT_CON || cause == COT_DEACT_CON ||
           cause == COT_ACT_TERM;
}

std::vector<std::string> AnswerDifferences(const CommandEvent& sent, const CommandEvent& answer) {
    std::vector<std::string> d;
    Compare(sent, answer, &d);
    return d;
}

std::string SentCommandName(const CommandEvent& sent) {
    const std::string name = CommandWord(sent.typeId);
    switch (sent.command) {
        case CommandKind::Select:
            return name + "预置";
        case CommandKind::Cancel:
            return name + "撤销";
        case CommandKind::Execute:
            return name + "执行";
        default:
            return name;
    }
}

// The common address, cause and test bit keep the defaults of CommandEvent. A cancel has the S/E
// bit set like a select; only an execute clears it.
CommandEvent DroppedCommandEvent(const CommandSpec& control, CommandKind step, const char* link) {
    CommandEvent e;
    e.command = step;
    e.direction = CommandDirection::Dropped;
    e.typeId = control.ti;
    e.objectAddress = static_cast<uint32_t>(control.address);
    e.value = control.value;
    e.qualifier = control.qualifier;
    e.selectBit = step != CommandKind::Execute;
    const std::string word = CommandWord(control.ti);
    switch (step) {
        case CommandKind::Select:
            e.reason = Format("%s已断开，%s预置已失效，请重新预置", link, word.c_str());
            break;
        case CommandKind::Execute:
            e.reason = Format("%s已断开，%s执行未得到确认", link, word.c_str());
            break;
        default:
            e.reason = Format("%s已断开，%s撤销未得到确认", link, word.c_str());
            break;
    }
    return e;
}

std::string ReadDataText(const CommandEvent& answer) {
    return Format("收到读命令应答：信息体地址=%u，值=%s", answer.objectAddress,
                  answer.shown.c_str());
}

void SentCommands::Record(const CommandEvent& sent) {
    switch (sent.command) {
        case CommandKind::Select:
        case CommandKind::Execute:
            sequence_ = sent;
            return;
        case CommandKind::Cancel:
            cancel_ = sent;
            return;
        case CommandKind::Interrogation:
            interrogation_ = sent;
            return;
        case CommandKind::CounterInterrogation:
            counterInterrogation_ = sent;
            return;
        case CommandKind::ClockSync:
            clockSync_ = sent;
            return;
        // Only a recorded select of the same type and object is replaced here. Once that has
        // happened the slot holds a setpoint, so the next setpoint goes to the queue as a direct
        // command.
        case CommandKind::Setpoint:
            // The execute after a setpoint's select reads as a setpoint.
            if (sequence_ && sequence_->command == CommandKind::Select &&
                sequence_->typeId == sent.typeId &&
                sequence_->objectAddress == sent.objectAddress) {
                sequence_ = sent;
                return;
            }
            break;
        // Besides the slot that waits for data, the read also joins the queue below, where Accepts
        // can match its refusal.
        case CommandKind::Read:
            read_ = sent;
            break;
        default:
            break;
    }
    // Dropping the oldest bounds the memory when commands are never answered; a late answer to a
    // dropped one can then turn out stray.
    if (direct_.size() >= kMaxDirect) direct_.pop_front();
    direct_.push_back(sent);
}

void SentCommands::Forget() {
    sequence_.reset();
    cancel_.reset();
    direct_.clear();
    interrogation_.reset();
    counterInterrogation_.reset();
    clockSync_.reset();
    read_.reset();
}

bool SentCommands::Accepts(CommandEvent& answer) {
    if (!IsAnswerCause(answer.cause, answer.negative)) return true;
    const CommandEvent* nearest = nullptr;
    int nearestCount = 0;
    // Whether `sent` is what `answer` answers; else the nearest so far.
    auto answers = [&](const CommandEvent& sent) {
        const int n = Compare(sent, answer, nullptr);
        if (n == 0) return true;
        // The strict comparison keeps the earlier record on a tie. `nearest` points into the
        // members, so no record may be changed between here and its use in the reason.
        if (nearest == nullptr || n < nearestCount) {
            nearest = &sent;
            nearestCount = n;
        }
        return false;
    };
    // The interrogations and the clock keep their record: the answers of the
    // automatic ones come again and again.
    for (std::optional<CommandEvent>* kept :
         {&interrogation_, &counterInterrogation_, &clockSync_}) {
        if (*kept && answers(**kept)) return true;
    }
    for (std::optional<CommandEvent>* once : {&sequence_, &cancel_}) {
        if (*once && answers(**once)) {
            // An execute confirmed with 7 stays recorded, its termination with 10 then clears the
            // slot, and a second 10 no longer finds it.
            if (IsFinal(answer)) once->reset();
            return true;
        }
    }
    // Answers come in the order of their commands: the oldest first.
    for (auto it = direct_.begin(); it != direct_.end(); ++it) {
        if (!answers(*it)) continue;
        if (IsFinal(answer)) {
            // A refused read must also clear the slot that waits for data, or later requested data
            // would be judged against it. This comes before the erase, which invalidates `it`.
            if (read_ && it->command == CommandKind::Read &&
                read_->objectAddress == it->objectAddress)
                read_.reset();
            direct_.erase(it);
        }
        return true;
    }
    // An interrogation or clock answer is measured against the record of its own kind, even if
    // another command differs in fewer fields. Without such a record it is accepted unchanged.
    const std::optional<CommandEvent>* own = nullptr;
    if (answer.command == CommandKind::Interrogation) own = &interrogation_;
    if (answer.command == CommandKind::CounterInterrogation) own = &counterInterrogation_;
    if (answer.command == CommandKind::ClockSync) own = &clockSync_;
    if (own != nullptr && !*own) return true;
    if (own != nullptr) nearest = &**own;
    answer.direction = CommandDirection::Stray;
    // Compare runs a second time through AnswerDifferences, now to collect the texts for the one
    // command chosen.
    answer.reason =
        nearest == nullptr
            ? Format("收到未发送的%s的应答（传送原因=%d，信息体地址=%u），不作处理",
                     CommandWord(answer.typeId).c_str(), answer.cause, answer.objectAddress)
            : StrayText(*nearest, AnswerDifferences(*nearest, answer));
    return false;
}

// The pointer refers to the slot itself and must not be kept across Record, Forget, Accepts or
// TakeReadData, which can replace or clear it.
const CommandEvent* SentCommands::PendingRead() const {
    return read_ ? &*read_ : nullptr;
}

std::optional<CommandEvent> SentCommands::TakeReadData(uint8_t ti, uint8_t cot,
                                                       uint16_t commonAddress,
                                                       const std::vector<PointUpdate>& points,
                                                       const std::vector<ObjectDetail>& objects) {
    // `points` and `objects` are parallel lists: one index serves both, so unequal sizes end the
    // search here, as does an empty list.
    if (!read_ || (cot & COT_CAUSE_MASK) != COT_REQUEST || objects.empty() ||
        points.size() != objects.size())
        return std::nullopt;
    // A copy, because the slot is cleared before the queue is searched for the same read.
    const CommandEvent read = *read_;
    size_t at = 0;
    while (at < objects.size() && objects[at].address != read.objectAddress) ++at;
    CommandEvent e;
    e.command = CommandKind::Read;
    e.direction = CommandDirection::Received;
    e.typeId = ti;
    e.cause = cot & COT_CAUSE_MASK;
    e.negative = (cot & COT_NEGATIVE) != 0;
    e.test = (cot & COT_TEST) != 0;
    e.commonAddress = commonAddress;
    // When the address read is not among the objects, the first object stands for the ASDU in the
    // event and its reason.
    e.objectAddress = objects[at < objects.size() ? at : 0].address;
    std::vector<std::string> d;
    if (commonAddress != read.commonAddress)
        d.push_back(Format("公共地址=%d（应为%d）", commonAddress, read.commonAddress));
    if (at == objects.size())
        d.push_back(Format("信息体地址=%u（应为%u）", e.objectAddress, read.objectAddress));
    if (e.test) d.push_back("T=1（应为0）");
    // Any difference returns before the slot is cleared, so the read goes on waiting for its
    // proper data.
    if (!d.empty()) {
        e.direction = CommandDirection::Stray;
        e.reason = StrayText(read, d);
        return e;
    }
    // With no differences the address was found, so `at` is a valid index here.
    e.shown = PointValueText(points[at]);
    read_.reset();
    // The data also end the queued copy of the read. Only the oldest one for this address goes;
    // repeated reads of the same object keep their other entries.
    for (auto it = direct_.begin(); it != direct_.end(); ++it) {
        if (it->command == CommandKind::Read && it->objectAddress == read.objectAddress) {
            direct_.erase(it);
            break;
        }
    }
    return e;
}

}  // namespace orvo::iec60870
