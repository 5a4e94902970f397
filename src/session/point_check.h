#pragma once
// The point check (对点): one row per point of the device's point list, fed
// with the values the master reports, marked by the engineer, and kept with
// the device so that a check goes on after a restart.
//
// A row is 未见 until a value arrives, then 已收到; 已变化 once it changed
// after its first value (status points: once both states were seen; a remote
// control: once its feedback point moved after an execute); 越限 once a value
// fell outside the listed range. The engineer's 已确认 or 有误 (with a note)
// stands above all of these. Points the device sent that are not listed are
// kept apart (点表外), with their values.
//
// The model keeps no clock: every call that needs the time is given it, as
// milliseconds since the epoch (the record prints them in local time).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/point_list.h"
#include "iec60870/records.h"

namespace orvo {

enum class CheckState { Unseen, Seen, Changed, Confirmed, Wrong, OutOfRange };
constexpr int kCheckStateCount = 6;

// 未见, 已收到, 已变化, 已确认, 有误, 越限.
const char* CheckStateText(CheckState state);

enum class CheckMark { None, Confirmed, Wrong };

// A remote control's feedback check, after an execute.
enum class FeedbackResult { None, Waiting, Moved, NotMoved };

struct CheckRow {
    ListedPoint listed;
    bool seen = false;
    std::string value;  // as the tables show it
    bool numeric = false;
    double number = 0;
    uint32_t quality = 0;
    uint8_t typeId = 0;
    PointTime time;          // the device's time tag of the last value
    uint64_t updates = 0;    // values received
    uint64_t changes = 0;    // of them, values that differed from the one before
    uint8_t valuesSeen = 0;  // status points: bit v set once value v (0..7) came
    bool outOfRange = false;
    int64_t firstSeenMs = 0;
    int64_t lastMs = 0;
    int64_t firstChangeMs = 0;  // 0: none yet
    CheckMark mark = CheckMark::None;
    int64_t markedMs = 0;
    std::string note;
    FeedbackResult feedback = FeedbackResult::None;
    std::string feedbackText;  // "遥控已执行，反馈点变位: 合" ...

    CheckState State() const;
};

// A point the device sent that the list does not hold.
struct UnlistedPoint {
    int kind = 0;
    int32_t point = 0;
    int64_t address = 0;
    std::string value;
    uint64_t updates = 0;
    int64_t firstSeenMs = 0;
    int64_t lastMs = 0;
};

struct CheckSummary {
    int listed = 0;
    int seen = 0;  // changed included
    int changed = 0;
    int unseen = 0;
    int unlisted = 0;
};

class CPointCheck {
public:
    CPointCheck() = default;
    CPointCheck(const PointList& list, const KindBases& bases);

    // A value as the master reported it; `posts` counts the updates a
    // mailbox merged into it.
    void Observe(const PointUpdate& update, int64_t nowMs, uint64_t posts = 1);

    void Confirm(int row, int64_t nowMs);
    // 有误, with the engineer's note (kept when `note` is empty and one exists).
    void MarkWrong(int row, const std::string& note, int64_t nowMs);
    void SetNote(int row, const std::string& note);
    void ClearMark(int row);

    // The execute of the control in `row` goes out: the feedback point's
    // value now is the one it must move from (a device may report the move
    // before the master has told of the confirmation).
    void ControlSent(int row);
    // A remote control's confirmed execute arrives as a value of its own
    // table (遥控); from then on its feedback point must move within the
    // list's time-out, or this one.
    void SetFeedbackTimeout(int seconds) { feedbackTimeoutS_ = seconds; }
    // Ends the feedback checks whose time is up.
    void Tick(int64_t nowMs);

    const std::vector<CheckRow>& Rows() const { return rows_; }
    const std::vector<UnlistedPoint>& Unlisted() const { return unlisted_; }
    int Find(int kind, int32_t point) const;
    const KindBases& Bases() const { return bases_; }
    int ListedCount(int kind) const;
    int Count(int kind, CheckState state) const;
    CheckSummary Summary() const;

    // Rows (and whether the unlisted section) changed since the last call.
    std::vector<int> TakeChangedRows();
    bool TakeUnlistedChanged();

    // The state kept with the device, matched to the list's rows by kind and
    // point number when read back. False when it cannot be written or read
    // (the check is then unchanged).
    bool Save(const std::string& path) const;
    // The same in two steps: the text (quick, on the owner's thread), then
    // the file (anywhere: the window writes it off the GUI thread).
    std::string Serialize() const;
    static bool WriteState(const std::string& path, const std::string& text);
    bool Load(const std::string& path);
    // The file for a master's data key ("iec104_master"), in the
    // configuration folder beside its point list.
    static std::string StatePath(const std::string& masterKey);

    // Forgets every value and mark (a new check of the same list).
    void Reset();

private:
    struct Watch {
        int row;
        int32_t feedbackPoint;
        std::string startValue;
        int64_t deadline;
    };

    void Touch(int row);
    void ControlExecuted(int row, int64_t nowMs);
    void FeedbackArrived(const PointUpdate& update, const std::string& value);
    // The outcome "moved" for the watch of `row`, with the feedback's value.
    void FeedbackMoved(int row, const std::string& value, double number, bool numeric,
                       bool doublePoint);

    std::vector<CheckRow> rows_;
    std::map<std::pair<int, int32_t>, int> index_;
    std::vector<UnlistedPoint> unlisted_;
    std::map<std::pair<int, int32_t>, size_t> unlistedIndex_;
    KindBases bases_ = kDefaultBases;
    std::vector<Watch> watches_;
    std::map<int, std::string> sent_;
    // Feedback points the list does not hold: their latest value.
    std::map<int32_t, std::string> feedbackValues_;
    std::map<int32_t, bool>
        feedbackPoints_;  // row → its feedback's value when the execute went out
    std::vector<int> changedRows_;
    std::vector<bool> changedFlag_;
    bool unlistedChanged_ = false;
    int feedbackTimeoutS_ = 10;
};

// "yyyy-MM-dd hh:mm:ss" of epoch milliseconds in local time; empty for 0.
std::string CheckTimeText(int64_t epochMs);
// Milliseconds since the epoch now.
int64_t CheckNowMs();

}  // namespace orvo
