/*
 * Checks the values a device sends against a list of expected points and keeps the result of each
 * row for display, counting and a saved state file. Updates enter through Observe, which fills a
 * listed row or collects the point as unlisted; a row's state is worked out on demand from what
 * was stored. A control with a feedback point is followed further: ControlSent notes the feedback
 * value beforehand, ControlExecuted starts a watch, and a later Observe or Tick ends it. Row
 * numbers serve as keys in the index, the watches and the change list, so rows must not be moved
 * or removed. No lock is taken here, so callers on several threads must take turns.
 */
#include "session/point_check.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <utility>

#include "iec60870/asdu_types.h"
#include "iec60870/point_format.h"
#include "platform/text_encoding.h"
#include "runtime/config_mgr.h"

namespace orvo {
namespace {

// Indexed by the numeric value of CheckState, so the order here has to follow the enum.
constexpr const char* kStateTexts[kCheckStateCount] = {"未见",   "已收到", "已变化",
                                                       "已确认", "有误",   "越限"};
constexpr const char* kFeedbackMoved = "遥控已执行，反馈点变位: ";
constexpr const char* kFeedbackNotMoved = "执行成功但反馈点未变位";
constexpr const char* kFeedbackWaiting = "遥控已执行，等待反馈点变位";

std::string ValueText(const PointUpdate& u) {
    return PointValueText(u);
}

// The number a saved value text reads as: the whole text a decimal or a 0x
// hex number.
bool NumberOfText(const std::string& text, double& out) {
    // "0x1F" gives 31 and "12.5 " gives 12.5, since trailing blanks are dropped. A bare "0x" is
    // too short for the hex branch and fails in the decimal one, which stops at the x. Text after
    // the number, such as a unit, makes the whole text no number.
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        uint64_t v = 0;
        auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (ec != std::errc() || end != t.data() + t.size()) return false;
        out = static_cast<double>(v);
        return true;
    }
    // from_chars also accepts "inf" and "nan", hence the test for a finite result.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
}

// The value as a number: what the device sent (a short float as such).
bool NumberOf(const PointUpdate& u, double& out) {
    if (u.valueKind == PointValueKind::None) return false;
    out = u.value;
    return std::isfinite(out);
}

// Tells StateWord how to read the number: in a single point 1 means on, while in a double point 1
// is off and 2 is on.
bool IsDoublePoint(uint8_t ti) {
    using namespace iec60870;
    return ti == M_DP_NA_1 || ti == M_DP_TA_1 || ti == M_DP_TB_1 || ti == C_DC_NA_1 ||
           ti == C_DC_TA_1;
}

// Takes the eight numbers in the order PutTime writes them. Anything but an array of eight gives a
// default time, and an element that is not an integer counts as 0.
PointTime TimeOfJson(const Json::Value& j) {
    PointTime t;
    if (!j.isArray() || j.size() != 8) return t;
    auto at = [&j](Json::ArrayIndex i) { return j[i].isInt() ? j[i].asInt() : 0; };
    t.year = static_cast<uint16_t>(at(0));
    t.month = static_cast<uint8_t>(at(1));
    t.day = static_cast<uint8_t>(at(2));
    t.hour = static_cast<uint8_t>(at(3));
    t.minute = static_cast<uint8_t>(at(4));
    t.millisecond = static_cast<uint16_t>(at(5));
    t.dayOfWeek = static_cast<uint8_t>(at(6));
    t.flags = static_cast<uint8_t>(at(7));
    return t;
}

// A missing or unfitting number becomes 0, which the time fields use for "not happened".
int64_t Int64Of(const Json::Value& v) {
    return v.isInt64() ? v.asInt64() : 0;
}

}  // namespace

const char* CheckStateText(CheckState state) {
    const auto i = static_cast<size_t>(state);
    return i < kCheckStateCount ? kStateTexts[i] : "";
}

// The first match wins: the operator's mark hides everything observed, and a limit violation hides
// a change. What counts as a change depends on the kind: a moved feedback for controls (kind 3),
// two different values for kind 0, and a differing value text for the rest. A control whose
// feedback did not move therefore still shows as Seen.
CheckState CheckRow::State() const {
    if (mark == CheckMark::Wrong) return CheckState::Wrong;
    if (mark == CheckMark::Confirmed) return CheckState::Confirmed;
    if (outOfRange) return CheckState::OutOfRange;
    if (listed.kind == 3) {
        if (feedback == FeedbackResult::Moved) return CheckState::Changed;
        // Without a feedback point a confirmed control is all there is to see.
        if (listed.feedback < 0 && seen) return CheckState::Changed;
    } else if (listed.kind == 0) {
        // Clearing the lowest bit leaves something only if a second bit is set: values 1 and 2
        // give binary 110, and 110 & 101 is 100; value 1 alone gives 010 & 001, which is 0.
        if ((valuesSeen & (valuesSeen - 1)) != 0) return CheckState::Changed;  // two or more
    } else if (changes > 0) {
        return CheckState::Changed;
    }
    return seen ? CheckState::Seen : CheckState::Unseen;
}

// The index stores each row's position before the row is appended, so both loops rely on the
// list's order. A negative feedback means the point has none.
CPointCheck::CPointCheck(const PointList& list, const KindBases& bases) : bases_(bases) {
    rows_.reserve(list.points.size());
    for (const ListedPoint& p : list.points) {
        index_.emplace(std::make_pair(p.kind, p.point), static_cast<int>(rows_.size()));
        rows_.push_back(CheckRow{.listed = p});
    }
    changedFlag_.assign(rows_.size(), false);
    for (const ListedPoint& p : list.points) {
        if (p.feedback >= 0) feedbackPoints_[p.feedback] = true;
    }
}

int CPointCheck::Find(int kind, int32_t point) const {
    auto it = index_.find({kind, point});
    return it == index_.end() ? -1 : it->second;
}

// The flag keeps a row in the change list at most once until TakeChangedRows empties it, so five
// updates in between cost one entry. Row numbers outside the list are ignored.
void CPointCheck::Touch(int row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size() || changedFlag_[row]) return;
    changedFlag_[row] = true;
    changedRows_.push_back(row);
}

// Feeds one table update into the check; posts is how many arrivals it stands for and is added to
// the update counter. Kind 0 values are first offered to the waiting feedback watches, whether or
// not the point is listed itself.
void CPointCheck::Observe(const PointUpdate& u, int64_t nowMs, uint64_t posts) {
    const std::string value = ValueText(u);
    if (u.kind == 0) {
        if (!watches_.empty()) FeedbackArrived(u, value);
        // A feedback point that is not listed has no row to hold its value, so the latest one is
        // kept here for ControlSent and ControlExecuted to compare with.
        if (feedbackPoints_.count(u.point) != 0 && Find(0, u.point) < 0) {
            feedbackValues_[u.point] = value;
        }
    }
    const int at = Find(u.kind, u.point);
    if (at < 0) {
        // The size before the append is the position the new entry gets, so the index and the
        // vector have to grow together.
        auto [it, fresh] = unlistedIndex_.try_emplace({u.kind, u.point}, unlisted_.size());
        if (fresh) {
            UnlistedPoint p;
            p.kind = u.kind;
            p.point = u.point;
            const bool known = u.kind >= 0 && u.kind < kPointKindCount;
            // With a base of 16385, point 4 gets address 16389. A kind outside the table of bases
            // keeps the bare point number.
            p.address = int64_t{u.point} + (known ? bases_[static_cast<size_t>(u.kind)] : 0);
            p.firstSeenMs = nowMs;
            unlisted_.push_back(p);
        }
        UnlistedPoint& p = unlisted_[it->second];
        p.value = value;
        p.updates += posts;
        p.lastMs = nowMs;
        unlistedChanged_ = true;
        return;
    }
    CheckRow& r = rows_[static_cast<size_t>(at)];
    // Must run before the new value is stored. The first arrival is no change, so the texts 1, 1,
    // 2 count one change. A value restored by Load counts as the previous one.
    if (r.seen && value != r.value) {
        ++r.changes;
        if (r.firstChangeMs == 0) r.firstChangeMs = nowMs;
    }
    if (!r.seen) r.firstSeenMs = nowMs;
    r.seen = true;
    r.value = value;
    r.updates += posts;
    r.lastMs = nowMs;
    r.quality = u.quality;
    r.typeId = u.typeId;
    r.time = u.time;
    r.numeric = NumberOf(u, r.number);
    // One bit per value in an 8-bit mask, so the range test also keeps the shift in bounds. Value
    // 2 sets binary 100; once a second bit joins, State reports a change.
    if (r.numeric && r.listed.kind == 0 && r.number >= 0 && r.number < 8) {
        const uint8_t before = r.valuesSeen;
        r.valuesSeen |= static_cast<uint8_t>(1u << static_cast<int>(r.number));
        // Both states seen: the moment of the first change.
        if ((before & (before - 1)) == 0 && (r.valuesSeen & (r.valuesSeen - 1)) != 0 &&
            r.firstChangeMs == 0) {
            r.firstChangeMs = nowMs;
        }
    }
    // The limits themselves are allowed. The flag is not taken back when a later value is within
    // range, so one excursion stays visible until Reset or Load.
    if (r.listed.hasLimits && r.numeric && (r.number < r.listed.low || r.number > r.listed.high)) {
        r.outOfRange = true;
    }
    Touch(at);
    // The master puts a control into its table when its execute is confirmed.
    if (r.listed.kind == 3 && u.kind == 3) ControlExecuted(at, nowMs);
}

// Ends a control's feedback check with success. It leaves the watches alone, because
// FeedbackArrived calls it while walking through them and erases the entry itself.
void CPointCheck::FeedbackMoved(int row, const std::string& value, double number, bool numeric,
                                bool doublePoint) {
    CheckRow& r = rows_[static_cast<size_t>(row)];
    // The word of the new state: the feedback point's own, else the control's.
    std::string word;
    // Without a number there is no state word to look up, and the message then ends in the raw
    // value text.
    if (numeric) {
        const int fb = Find(0, r.listed.feedback);
        if (fb >= 0) word = rows_[static_cast<size_t>(fb)].listed.StateWord(number, doublePoint);
        if (word.empty()) word = r.listed.StateWord(number, doublePoint);
    }
    r.feedback = FeedbackResult::Moved;
    r.feedbackText = kFeedbackMoved + (word.empty() ? value : word);
    // lastMs is the control row's own last update, so the first change of a control is dated by
    // its confirmation and not by the feedback's arrival.
    if (r.firstChangeMs == 0) r.firstChangeMs = r.lastMs;
    Touch(row);
}

// Several controls may share one feedback point, so the walk goes on after a match, and each watch
// compares with its own start value. With a start of "0", another "0" keeps waiting and "1" ends
// the watch.
void CPointCheck::FeedbackArrived(const PointUpdate& u, const std::string& value) {
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->feedbackPoint != u.point || value == it->startValue) {
            ++it;
            continue;
        }
        double number = 0;
        const bool numeric = NumberOf(u, number);
        FeedbackMoved(it->row, value, number, numeric, IsDoublePoint(u.typeId));
        it = watches_.erase(it);
    }
}

// To be called before the control goes out: the feedback can move before the confirmation arrives,
// and without this snapshot the moved value would be taken as the start. A control without a
// feedback point needs none.
void CPointCheck::ControlSent(int row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    const int fb = rows_[static_cast<size_t>(row)].listed.feedback;
    if (fb < 0) return;
    const int at = Find(0, fb);
    sent_[row] = at >= 0 ? rows_[static_cast<size_t>(at)].value : feedbackValues_[fb];
}

void CPointCheck::ControlExecuted(int row, int64_t nowMs) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    CheckRow& r = rows_[static_cast<size_t>(row)];
    if (r.listed.feedback < 0) return;
    // One watch per control: executing it again replaces the earlier wait, so an old deadline
    // cannot fail the new attempt.
    std::erase_if(watches_, [row](const Watch& w) { return w.row == row; });
    const int fb = Find(0, r.listed.feedback);
    const std::string now =
        fb >= 0 ? rows_[static_cast<size_t>(fb)].value : feedbackValues_[r.listed.feedback];
    auto sent = sent_.find(row);
    // If ControlSent was not called, the present value is the start and the check waits for the
    // next change. The snapshot is copied before it is erased, and serves one execution.
    const std::string start = sent != sent_.end() ? sent->second : now;
    if (sent != sent_.end()) sent_.erase(sent);
    r.lastMs = nowMs;
    // For example, "0" noted at sending and "1" now: the move is reported at once and no watch is
    // needed. An unlisted feedback point has no stored number, so its raw text is shown.
    if (now != start) {  // moved already, before the confirmation was told
        const CheckRow* f = fb >= 0 ? &rows_[static_cast<size_t>(fb)] : nullptr;
        FeedbackMoved(row, now, f ? f->number : 0, f && f->numeric, f && IsDoublePoint(f->typeId));
        return;
    }
    // The point's own timeout goes before the general one. With 30 seconds and a start at 1000 ms
    // the deadline is 31000; the 64-bit product keeps a long timeout from overflowing an int.
    const int timeoutS = r.listed.timeoutS > 0 ? r.listed.timeoutS : feedbackTimeoutS_;
    watches_.push_back({row, r.listed.feedback, start, nowMs + int64_t{timeoutS} * 1000});
    r.feedback = FeedbackResult::Waiting;
    r.feedbackText = kFeedbackWaiting;
    Touch(row);
}

// Fails the watches whose deadline has come, the exact millisecond included. It has to be called
// regularly, on the same clock as Observe, or a control stays in waiting. A move that comes after
// the timeout no longer changes the result, as its watch is gone.
void CPointCheck::Tick(int64_t nowMs) {
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->deadline > nowMs) {
            ++it;
            continue;
        }
        CheckRow& r = rows_[static_cast<size_t>(it->row)];
        r.feedback = FeedbackResult::NotMoved;
        r.feedbackText = kFeedbackNotMoved;
        Touch(it->row);
        it = watches_.erase(it);
    }
}

// Sets the operator's verdict, which State puts before anything observed; a later update does not
// remove it.
void CPointCheck::Confirm(int row, int64_t nowMs) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    CheckRow& r = rows_[static_cast<size_t>(row)];
    r.mark = CheckMark::Confirmed;
    r.markedMs = nowMs;
    Touch(row);
}

void CPointCheck::MarkWrong(int row, const std::string& note, int64_t nowMs) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    CheckRow& r = rows_[static_cast<size_t>(row)];
    r.mark = CheckMark::Wrong;
    r.markedMs = nowMs;
    // An empty note keeps the earlier one; clearing a note takes SetNote.
    if (!note.empty()) r.note = note;
    Touch(row);
}

void CPointCheck::SetNote(int row, const std::string& note) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    rows_[static_cast<size_t>(row)].note = note;
    Touch(row);
}

// The row falls back to the state its observations give. The note stays.
void CPointCheck::ClearMark(int row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    CheckRow& r = rows_[static_cast<size_t>(row)];
    r.mark = CheckMark::None;
    r.markedMs = 0;
    Touch(row);
}

int CPointCheck::ListedCount(int kind) const {
    return static_cast<int>(std::count_if(
        rows_.begin(), rows_.end(), [kind](const CheckRow& r) { return r.listed.kind == kind; }));
}

// A negative kind counts over all kinds. States are derived afresh for each row, so the cost grows
// with the list.
int CPointCheck::Count(int kind, CheckState state) const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [&](const CheckRow& r) {
        return (kind < 0 || r.listed.kind == kind) && r.State() == state;
    }));
}

// Counts observations, not states: a row marked confirmed or wrong still counts as changed here,
// while Count would put it under its mark. With 10 listed and 7 seen, 3 are unseen.
CheckSummary CPointCheck::Summary() const {
    CheckSummary s;
    s.listed = static_cast<int>(rows_.size());
    for (const CheckRow& r : rows_) {
        if (r.seen) ++s.seen;
        if (r.changes > 0 || r.feedback == FeedbackResult::Moved) ++s.changed;
    }
    s.unseen = s.listed - s.seen;
    s.unlisted = static_cast<int>(unlisted_.size());
    return s;
}

std::vector<int> CPointCheck::TakeChangedRows() {
    // The flags must be cleared along with the list; a row whose flag stayed set would be ignored
    // by Touch and not be reported again.
    for (int row : changedRows_) changedFlag_[static_cast<size_t>(row)] = false;
    return std::exchange(changedRows_, {});
}

bool CPointCheck::TakeUnlistedChanged() {
    return std::exchange(unlistedChanged_, false);
}

void CPointCheck::Reset() {
    // Everything but the listing goes back to its defaults. The rows keep their places, so the
    // index built by the constructor stays valid.
    for (CheckRow& r : rows_) r = CheckRow{.listed = std::move(r.listed)};
    unlisted_.clear();
    unlistedIndex_.clear();
    watches_.clear();
    sent_.clear();
    feedbackValues_.clear();
    // Every row is reported as changed, so that a view fed by TakeChangedRows also redraws the
    // emptied ones.
    for (size_t i = 0; i < rows_.size(); ++i) Touch(static_cast<int>(i));
    unlistedChanged_ = true;
}

std::string CPointCheck::StatePath(const std::string& masterKey) {
    return CConfigMgr::Instance().ConfigDir() + "point_check_" + masterKey + ".json";
}

namespace {

// The state file is written by hand, one row per line: at 20,000 points
// building a JSON tree first costs the GUI a good part of a second.
void PutString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Leaves a comma after each field, which the caller overwrites with the closing bracket. Text has
// to come as a string_view, because any type other than that and bool goes to std::to_string.
template <typename T>
void PutField(std::string& out, const char* key, T value) {
    out += '"';
    out += key;
    out += "\":";
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        PutString(out, value);
    } else {
        out += std::to_string(value);
    }
    out += ',';
}

// The order of the eight numbers is what TimeOfJson reads back; changing it here alone would mix
// up saved times.
void PutTime(std::string& out, const PointTime& t) {
    out += "\"time\":[";
    for (int v : {int{t.year}, int{t.month}, int{t.day}, int{t.hour}, int{t.minute},
                  int{t.millisecond}, int{t.dayOfWeek}, int{t.flags}}) {
        out += std::to_string(v);
        out += ',';
    }
    out.back() = ']';
    out += ',';
}

}  // namespace

std::string CPointCheck::Serialize() const {
    std::string out = "{\"rows\":[\n";
    bool any = false;
    for (const CheckRow& r : rows_) {
        // Rows with nothing to remember are left out and come back as unseen. A mark or a note
        // alone is enough to save a row that never got a value.
        if (!r.seen && r.mark == CheckMark::None && r.note.empty() &&
            r.feedback == FeedbackResult::None) {
            continue;
        }
        // A check still waiting when the program ended never saw its answer.
        const FeedbackResult fb =
            r.feedback == FeedbackResult::Waiting ? FeedbackResult::None : r.feedback;
        out += '{';
        PutField(out, "kind", r.listed.kind);
        PutField(out, "point", r.listed.point);
        PutField(out, "seen", r.seen);
        PutField(out, "value", std::string_view(r.value));
        PutField(out, "quality", r.quality);
        PutField(out, "type", unsigned{r.typeId});
        PutTime(out, r.time);
        PutField(out, "updates", r.updates);
        PutField(out, "changes", r.changes);
        PutField(out, "values_seen", unsigned{r.valuesSeen});
        PutField(out, "out_of_range", r.outOfRange);
        PutField(out, "first_seen_ms", r.firstSeenMs);
        PutField(out, "last_ms", r.lastMs);
        PutField(out, "first_change_ms", r.firstChangeMs);
        PutField(out, "mark", static_cast<int>(r.mark));
        PutField(out, "marked_ms", r.markedMs);
        PutField(out, "note", std::string_view(r.note));
        PutField(out, "feedback", static_cast<int>(fb));
        PutField(
            out, "feedback_text",
            std::string_view(fb == FeedbackResult::None ? std::string_view() : r.feedbackText));
        // Replaces the comma left by the last PutField.
        out.back() = '}';
        out += ",\n";
        any = true;
    }
    // The text ends in a comma and a newline; the comma is the second last character, and JSON
    // allows none before the closing bracket.
    if (any) out.erase(out.size() - 2, 1);  // the last comma
    out += "],\"unlisted\":[\n";
    any = false;
    for (const UnlistedPoint& p : unlisted_) {
        out += '{';
        PutField(out, "kind", p.kind);
        PutField(out, "point", p.point);
        PutField(out, "address", p.address);
        PutField(out, "value", std::string_view(p.value));
        PutField(out, "updates", p.updates);
        PutField(out, "first_seen_ms", p.firstSeenMs);
        PutField(out, "last_ms", p.lastMs);
        out.back() = '}';
        out += ",\n";
        any = true;
    }
    if (any) out.erase(out.size() - 2, 1);
    out += "]}\n";
    return out;
}

// Writes a temporary file beside the target and renames it over the old one, so a failed write
// leaves the previous state readable. The text is passed in ready-made, so no row is read during
// the disk work.
bool CPointCheck::WriteState(const std::string& path, const std::string& text) {
    std::error_code ec;
    // The error is not looked at here: if the directory is missing, opening the file below fails.
    // The inner block closes the stream before the rename.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

bool CPointCheck::Save(const std::string& path) const {
    return WriteState(path, Serialize());
}

bool CPointCheck::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    const std::string_view text = platform::StripUtf8Bom(bytes);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Parsing comes before Reset, so a missing or broken file returns false and leaves the current
    // check as it was.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) ||
        !root.isObject()) {
        return false;
    }
    Reset();
    for (const Json::Value& j : root["rows"]) {
        if (!j.isObject() || !j["kind"].isInt() || !j["point"].isInt()) continue;
        const int at = Find(j["kind"].asInt(), j["point"].asInt());
        if (at < 0) continue;  // no longer listed
        CheckRow& r = rows_[static_cast<size_t>(at)];
        // A field missing from the file reads as false, 0 or empty text. The out-of-range flag is
        // taken as saved and not judged again by the present limits.
        r.seen = j["seen"].asBool();
        r.value = j["value"].asString();
        r.quality = j["quality"].asUInt();
        r.typeId = static_cast<uint8_t>(j["type"].asUInt());
        r.time = TimeOfJson(j["time"]);
        r.updates = j["updates"].asUInt64();
        r.changes = j["changes"].asUInt64();
        r.valuesSeen = static_cast<uint8_t>(j["values_seen"].asUInt());
        r.outOfRange = j["out_of_range"].asBool();
        r.firstSeenMs = Int64Of(j["first_seen_ms"]);
        r.lastMs = Int64Of(j["last_ms"]);
        r.firstChangeMs = Int64Of(j["first_change_ms"]);
        const int mark = j["mark"].asInt();
        // The numbers are the enum values Serialize wrote, so they must stay fixed for old files
        // to load. An unknown number becomes no mark.
        r.mark = mark == 1 ? CheckMark::Confirmed : mark == 2 ? CheckMark::Wrong : CheckMark::None;
        r.markedMs = Int64Of(j["marked_ms"]);
        r.note = j["note"].asString();
        const int fb = j["feedback"].asInt();
        // Waiting is not restored, since its watch and deadline are not saved; such a row starts
        // without a feedback result.
        r.feedback = fb == 2   ? FeedbackResult::Moved
                     : fb == 3 ? FeedbackResult::NotMoved
                               : FeedbackResult::None;
        r.feedbackText = r.feedback == FeedbackResult::None ? "" : j["feedback_text"].asString();
        // The number itself is not in the file and is read from the value text, so "0x10" gives 16
        // again, while other text leaves the row non-numeric.
        r.numeric = NumberOfText(r.value, r.number);
    }
    for (const Json::Value& j : root["unlisted"]) {
        if (!j.isObject() || !j["kind"].isInt() || !j["point"].isInt()) continue;
        UnlistedPoint p;
        p.kind = j["kind"].asInt();
        p.point = j["point"].asInt();
        if (Find(p.kind, p.point) >= 0) continue;  // listed since
        p.address = Int64Of(j["address"]);
        p.value = j["value"].asString();
        p.updates = j["updates"].asUInt64();
        p.firstSeenMs = Int64Of(j["first_seen_ms"]);
        p.lastMs = Int64Of(j["last_ms"]);
        // If a point occurs twice in the file, the first entry is kept and the index still matches
        // the vector.
        if (unlistedIndex_.try_emplace({p.kind, p.point}, unlisted_.size()).second) {
            unlisted_.push_back(p);
        }
    }
    return true;
}

// Zero stands for "not happened" and gives an empty text. Other times are shown in the local time
// zone with the milliseconds cut off, so 1999 counts as second 1.
std::string CheckTimeText(int64_t epochMs) {
    if (epochMs == 0) return {};
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Uses the wall clock because the times are saved and shown as dates, which a steady clock could
// not provide. Setting the system clock therefore also shifts the feedback deadlines measured with
// it.
int64_t CheckNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace orvo
