/*
 * Turns point updates into timed samples, keeps them in a ring and reduces a time window of it to
 * pixel columns. MakeSample settles the time through SampleTime. SampleRing::Push counts backward
 * steps in time as samples come and go, and MinTime, MaxTime and Decimate use that count to choose
 * between direct access and a full scan. Decimate passes each sample inside the window to Take,
 * which folds it into its column.
 */
#include "runtime/trend_series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/local_time.h"

namespace orvo::trend {

namespace {

// Rounds down for a positive b, where plain division would round towards zero. For -1 ms and a day
// of 86400000 ms it gives day -1, so LocalMsText gets the rest 86399999 and prints 23:59:59.999 of
// the day before.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const int64_t days = platform::DaysFromCivil(year, month, day);
    // Folds days to hours, minutes, then milliseconds: day 0 at 01:02:03.004 gives 62 * 60000 +
    // 3000 + 4 = 3723004.
    return ((days * 24 + hour) * 60 + minute) * 60000 + int64_t{second} * 1000 + millisecond;
}

int64_t LocalMs(const platform::LocalTimeValue& t) {
    return LocalMs(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

std::string LocalMsText(int64_t t) {
    const int64_t days = FloorDiv(t, 86400000);
    const int64_t rest = t - days * 86400000;
    int64_t y, m, d;
    platform::CivilFromDays(days, y, m, d);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d.%03d",
                  static_cast<long long>(y), static_cast<int>(m), static_cast<int>(d),
                  static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                  static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
    return text;
}

ChosenTime SampleTime(const PointTime& tag, int64_t receivedMs) {
    // The tag's millisecond field runs through the whole minute, hence the limit of 59999. It is
    // passed on below with second 0: 12345 there means 12.345 s.
    const bool usable = (tag.flags & TIME_PRESENT) != 0 && (tag.flags & TIME_INVALID) == 0 &&
                        tag.month >= 1 && tag.month <= 12 && tag.day >= 1 && tag.day <= 31 &&
                        tag.hour <= 23 && tag.minute <= 59 && tag.millisecond <= 59999;
    if (!usable) return {receivedMs, TimeSource::Receive};
    return {LocalMs(tag.year, tag.month, tag.day, tag.hour, tag.minute, 0, tag.millisecond),
            TimeSource::DeviceTag};
}

std::string ValueText(const Sample& sample) {
    char text[64];
    // The width decides the digits: a short float 0.1 widened to double would print as
    // 0.10000000149011612, as a float it prints as "0.1".
    const auto r = sample.single
                       ? std::to_chars(text, text + sizeof text, static_cast<float>(sample.value))
                       : std::to_chars(text, text + sizeof text, sample.value);
    // to_chars writes no terminator, so the end pointer sets the length.
    return std::string(text, r.ptr);
}

std::optional<Sample> MakeSample(const PointUpdate& update, int64_t receivedMs) {
    Sample s;
    if (update.valueKind == PointValueKind::None) return std::nullopt;
    s.value = update.value;
    s.single = update.valueKind == PointValueKind::Float;
    const ChosenTime time = SampleTime(update.time, receivedMs);
    s.t = time.t;
    s.source = time.source;
    s.quality = update.quality;
    return s;
}

// ---- the ring ----

SampleRing::SampleRing(size_t capacity) : capacity_(capacity < 2 ? 2 : capacity) {}

// Keeps the descent and tag counts in step with what the ring holds. With capacity 3 and times 10,
// 20, 5 there is one descent. Pushing 30 drops 10 and leaves it; pushing 40 drops 20 and the
// descent it started, so 5, 30, 40 counts as ordered again.
void SampleRing::Push(const Sample& sample) {
    if (size_ == capacity_) {
        // The oldest goes, and with it the pair it started.
        if (Descent(0)) --descents_;
        if ((*this)[0].source == TimeSource::DeviceTag) --tagged_;
        // The oldest slot takes the newest sample, and moving the head past it makes it the last.
        // The counts above had to be read before this overwrite.
        buffer_[head_] = sample;
        head_ = head_ + 1 == buffer_.size() ? 0 : head_ + 1;
        ++overwritten_;
    } else {
        buffer_.push_back(sample);  // head_ stays 0 until the ring is full
        ++size_;
    }
    // Checks the one new pair, formed by the previous newest sample and this one.
    if (size_ >= 2 && Descent(size_ - 2)) ++descents_;
    if (sample.source == TimeSource::DeviceTag) ++tagged_;
}

void SampleRing::Clear() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    // The head must return to 0, because Push appends to the buffer until the ring is full again.
    head_ = size_ = descents_ = tagged_ = 0;
    overwritten_ = 0;
}

int64_t SampleRing::MinTime() const {
    // An empty ring also gives 0, which is a valid time, so callers need Empty to tell the two
    // apart.
    if (size_ == 0) return 0;
    if (Ordered()) return (*this)[0].t;
    int64_t t = (*this)[0].t;
    for (size_t i = 1; i < size_; ++i) t = std::min(t, (*this)[i].t);
    return t;
}

int64_t SampleRing::MaxTime() const {
    if (size_ == 0) return 0;
    if (Ordered()) return Back().t;
    int64_t t = (*this)[0].t;
    for (size_t i = 1; i < size_; ++i) t = std::max(t, (*this)[i].t);
    return t;
}

// ---- decimation ----

int ColumnOf(int64_t t, int64_t t0, int64_t t1, int width) {
    if (width <= 0 || t1 <= t0 || t < t0 || t >= t1) return -1;
    // Since t is below t1, the result stays below width: in a window from 0 to 1000 with 100
    // columns, t = 999 gives column 99.
    return static_cast<int>((t - t0) * width / (t1 - t0));
}

namespace {

void Take(Column& c, const Sample& s) {
    // A sample with a bad quality is only counted here; if its value is finite it still shapes the
    // column's line and stroke.
    const bool bad = (s.quality & (QUALITY_IV | QUALITY_NT)) != 0;
    if (bad) ++c.invalid;
    if (!std::isfinite(s.value)) {
        if (c.gaps == 0 || s.t < c.gapFirstT) c.gapFirstT = s.t;
        // On equal times the later arrival wins, so gapValue comes from the last gap in arrival
        // order.
        if (c.gaps == 0 || s.t >= c.gapLastT) {
            c.gapLastT = s.t;
            c.gapValue = s.value;
        }
        ++c.gaps;
        return;
    }
    // The first finite sample seeds all fields; the zero defaults would otherwise pull min or max
    // to 0.
    if (c.count == 0) {
        c.min = c.max = c.first = c.last = s.value;
        c.firstT = c.lastT = s.t;
    } else {
        c.min = std::min(c.min, s.value);
        c.max = std::max(c.max, s.value);
        // Ties in time keep arrival order: the earlier arrival is first.
        if (s.t < c.firstT) {
            c.first = s.value;
            c.firstT = s.t;
        }
        if (s.t >= c.lastT) {
            c.last = s.value;
            c.lastT = s.t;
        }
    }
    ++c.count;
}

// First index in [0, size) whose time is not before `t` (ordered rings only).
size_t LowerBound(const SampleRing& ring, int64_t t) {
    // Ends at Size() when all times are before t. For times 10, 20, 20, 30 and t = 20 it returns
    // 1, the first of the equals.
    size_t lo = 0;
    size_t hi = ring.Size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (ring[mid].t < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace

void Decimate(const SampleRing& ring, int64_t t0, int64_t t1, int width, Decimated& out) {
    out.t0 = t0;
    out.t1 = t1;
    out.columns.assign(width > 0 ? static_cast<size_t>(width) : 0, Column{});
    out.before.reset();
    out.after.reset();
    out.visible = 0;
    out.minValue = out.maxValue = 0.0;
    if (width <= 0 || t1 <= t0 || ring.Empty()) return;
    // (t - t0) * width must not overflow: a window longer than 2^63 / width
    // milliseconds (millennia at any real width) is cut to that.
    const int64_t limit = std::numeric_limits<int64_t>::max() / width;
    if (t1 - t0 > limit) t1 = t0 + limit;
    // May be earlier than the end asked for, so map times to columns with this value.
    out.t1 = t1;

    const int64_t span = t1 - t0;
    auto visit = [&](const Sample& s) {
        // Same formula as ColumnOf without its range checks: both branches below pass only samples
        // within [t0, t1), which keeps the index inside the columns.
        const int col = static_cast<int>((s.t - t0) * width / span);
        Take(out.columns[static_cast<size_t>(col)], s);
        ++out.visible;
    };
    if (ring.Ordered()) {
        const size_t lo = LowerBound(ring, t0);
        const size_t hi = LowerBound(ring, t1);
        for (size_t i = lo; i < hi; ++i) visit(ring[i]);
        if (lo > 0) out.before = ring[lo - 1];
        if (hi < ring.Size()) out.after = ring[hi];
    } else {
        for (size_t i = 0; i < ring.Size(); ++i) {
            const Sample& s = ring[i];
            if (s.t < t0) {
                // On ties the last arrival is taken before the window and the first one after it,
                // the same samples the ordered branch finds at lo - 1 and hi.
                if (!out.before || s.t >= out.before->t) out.before = s;
            } else if (s.t >= t1) {
                if (!out.after || s.t < out.after->t) out.after = s;
            } else {
                visit(s);
            }
        }
    }
    bool any = false;
    for (const Column& c : out.columns) {
        // A column without finite samples still holds zeros, which must not enter the value range.
        if (c.count == 0) continue;
        if (!any) {
            out.minValue = c.min;
            out.maxValue = c.max;
            any = true;
        } else {
            out.minValue = std::min(out.minValue, c.min);
            out.maxValue = std::max(out.maxValue, c.max);
        }
    }
}

}  // namespace orvo::trend
