#pragma once
// The samples behind a trend chart: one bounded ring per point, and the
// min/max-per-pixel-column reduction that lets a chart of a million samples
// repaint within a frame. Pure data, no window: the chart widget draws what
// Decimate hands it.
//
// Times are local wall-clock milliseconds (milliseconds since 1970-01-01
// 00:00 of the local calendar, no zone applied), so a device's time tag and
// the PC's receive time sit on one axis and print back as the fields they were.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iec60870/records.h"
#include "platform/local_time.h"

namespace orvo::trend {

enum class TimeSource : uint8_t {
    Receive = 0,    // the PC's clock when the master handed the value on
    DeviceTag = 1,  // the time tag the device sent with the value
};

struct Sample {
    int64_t t = 0;  // local wall-clock milliseconds
    // As the device sent it: NaN and infinities included (a chart shows them
    // as gaps in the line).
    double value = 0.0;
    uint32_t quality = 0;  // PointQuality bits
    TimeSource source = TimeSource::Receive;
    bool single = false;  // the value is a short float (its text is the float's)
};

// The shortest text that reads back as the value: a short float's as a float
// ("1e-45", "0.1"), NaN and infinities as "nan", "inf", "-inf".
std::string ValueText(const Sample& sample);

// Local wall-clock milliseconds of calendar fields (proleptic Gregorian).
int64_t LocalMs(int year, int month, int day, int hour, int minute, int second, int millisecond);
int64_t LocalMs(const platform::LocalTimeValue& time);
// "yyyy-MM-dd hh:mm:ss.zzz" of local wall-clock milliseconds.
std::string LocalMsText(int64_t t);

struct ChosenTime {
    int64_t t = 0;
    TimeSource source = TimeSource::Receive;
};
// The device's time tag when the value carried a valid one, else the receive time.
ChosenTime SampleTime(const PointTime& tag, int64_t receivedMs);

// One update as a sample, or nothing when it carries no value. The value is
// the number the device sent (a short float as such, not its three-decimal
// text; a command's value, not its words).
std::optional<Sample> MakeSample(const PointUpdate& update, int64_t receivedMs);

// The samples of one point, oldest first. Holds at most `capacity` samples;
// a full ring overwrites its oldest. Storage grows as samples come, so a point
// that changes rarely costs little.
class SampleRing {
public:
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;  // 1,048,576 samples

    explicit SampleRing(size_t capacity = kDefaultCapacity);

    void Push(const Sample& sample);
    void Clear();

    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    // i = 0 is the oldest sample held.
    const Sample& operator[](size_t i) const {
        size_t k = head_ + i;
        if (k >= buffer_.size()) k -= buffer_.size();
        return buffer_[k];
    }
    const Sample& Back() const { return (*this)[size_ - 1]; }
    // Samples that a full ring overwrote since the last Clear.
    uint64_t Overwritten() const { return overwritten_; }
    // Whether every sample held is no earlier than the one before it (then
    // a window is found by binary search instead of a scan).
    bool Ordered() const { return descents_ == 0; }
    // How many samples held carry the device's time.
    size_t Tagged() const { return tagged_; }
    int64_t MinTime() const;
    int64_t MaxTime() const;

private:
    bool Descent(size_t i) const { return (*this)[i + 1].t < (*this)[i].t; }

    std::vector<Sample> buffer_;
    size_t capacity_;
    size_t head_ = 0;
    size_t size_ = 0;
    size_t descents_ = 0;  // adjacent pairs held whose time goes backwards
    size_t tagged_ = 0;
    uint64_t overwritten_ = 0;
};

// One pixel column of a reduced series. `first` and `last` are the values of
// its earliest and latest samples, which the line joins to the neighbouring
// columns; min and max are drawn as the column's vertical stroke. Values that
// are no finite number (NaN, infinities) take no part in these: they are
// gaps, where the line breaks.
struct Column {
    uint32_t count = 0;  // finite samples; 0 and no gaps: no sample falls here
    uint32_t invalid = 0;
    double min = 0.0;
    double max = 0.0;
    double first = 0.0;
    double last = 0.0;
    int64_t firstT = 0;
    int64_t lastT = 0;
    uint32_t gaps = 0;  // samples that are no finite number
    int64_t gapFirstT = 0;
    int64_t gapLastT = 0;
    double gapValue = 0.0;  // the latest of them (NaN or an infinity)

    // Whether the line runs into the column's first value, and on from its
    // last: not across a gap that lies before, or after, them.
    bool JoinsBefore() const { return count > 0 && (gaps == 0 || firstT < gapFirstT); }
    bool JoinsAfter() const { return count > 0 && (gaps == 0 || lastT > gapLastT); }
};

struct Decimated {
    int64_t t0 = 0;  // the window [t0, t1)
    int64_t t1 = 0;
    std::vector<Column> columns;
    // The nearest samples outside the window, so lines run on to its edges.
    std::optional<Sample> before;
    std::optional<Sample> after;
    size_t visible = 0;     // samples inside the window
    double minValue = 0.0;  // of the finite ones (both 0 when there are none)
    double maxValue = 0.0;
};

// The column of time `t` in a window [t0, t1) of `width` columns; -1 outside.
// The window is at most 2^63 / width milliseconds long.
int ColumnOf(int64_t t, int64_t t0, int64_t t1, int width);
// Reduces the samples of `ring` within [t0, t1) to `width` columns. Reuses
// `out`'s storage.
void Decimate(const SampleRing& ring, int64_t t0, int64_t t1, int width, Decimated& out);

}  // namespace orvo::trend
