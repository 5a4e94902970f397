/*
 * Draws live or frozen time series of subscribed points and turns mouse input into zooming and
 * panning. Range picks the time span: computed from the clock and the data while following, or the
 * stored viewT0_ and viewT1_ once Freeze has run. Reduce then condenses the rings to one column
 * per pixel in reduced_, and ValueRange, the painting and the cursor readout work from that cache,
 * so it must be filled first. Zoom, pan and band selection go through Freeze before they change
 * the view; SetFollowing(true) returns to the live range.
 */
#include "views/trend_plot.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "iec60870/point_format.h"
#include "platform/local_time.h"
#include "runtime/records.h"

namespace orvo::gui {

namespace {

// Pixels kept free around the plot: the left margin holds the value labels, the bottom one the
// time labels.
constexpr int kLeft = 64;
constexpr int kRight = 14;
constexpr int kTop = 10;
constexpr int kBottom = 34;
constexpr double kWheelZoom = 0.8;  // one notch in: 80 % of the range

// Colours go by line index and repeat, so a ninth line gets the first colour again.
const QColor kPalette[] = {QColor(0, 90, 200),   QColor(220, 60, 30), QColor(0, 150, 70),
                           QColor(150, 60, 180), QColor(230, 140, 0), QColor(0, 160, 170),
                           QColor(120, 90, 40),  QColor(200, 40, 120)};

// Tick steps of the time axis, the first that leaves room for its labels
// goes: milliseconds up to a week, then calendar months and years.
struct TimeStep {
    int64_t ms;  // a fixed step, or 0 for a calendar step of `months`
    int months;
};
constexpr int64_t kDayMs = 86400000;
// Keep these in ascending order of ShortestMs: paintEvent takes the first that fits, and the last
// entry is its fallback.
constexpr TimeStep kTimeSteps[] = {
    {1, 0},        {2, 0},        {5, 0},       {10, 0},         {20, 0},         {50, 0},
    {100, 0},      {200, 0},      {500, 0},     {1000, 0},       {2000, 0},       {5000, 0},
    {10000, 0},    {15000, 0},    {30000, 0},   {60000, 0},      {120000, 0},     {300000, 0},
    {600000, 0},   {900000, 0},   {1800000, 0}, {3600000, 0},    {7200000, 0},    {10800000, 0},
    {21600000, 0}, {43200000, 0}, {kDayMs, 0},  {2 * kDayMs, 0}, {7 * kDayMs, 0}, {0, 1},
    {0, 2},        {0, 3},        {0, 6},       {0, 12},         {0, 24},         {0, 60},
    {0, 120},      {0, 240},      {0, 600},     {0, 1200},       {0, 2400},       {0, 6000},
    {0, 12000},    {0, 24000},    {0, 60000},   {0, 120000},     {0, 240000}};

// The shortest a step can be: a calendar month has at least 28 days, a year 365.
int64_t ShortestMs(const TimeStep& step) {
    if (step.ms > 0) return step.ms;
    return step.months % 12 == 0 ? step.months / 12 * 365 * kDayMs : step.months * 28 * kDayMs;
}

// Rounds towards minus infinity, where plain division rounds towards zero; b must be positive.
// FloorDiv(-7, 5) is -2. Negating argument and result gives the ceiling: -FloorDiv(-7, 5) is 2,
// which Ticks uses to find its first tick.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Cuts the label out of the fixed-width text by position, so the offsets depend on that layout.
// The step decides how fine the label is, the range whether a date is needed.
QString TickLabel(int64_t t, const TimeStep& step, int64_t t0, int64_t t1) {
    const std::string text = trend::LocalMsText(t);  // yyyy-MM-dd hh:mm:ss.zzz
    if (step.months >= 12) return QString::fromStdString(text.substr(0, 4));
    if (step.months > 0) return QString::fromStdString(text.substr(0, 7));
    if (step.ms >= kDayMs) {
        // The year only when the range crosses one.
        const bool oneYear =
            trend::LocalMsText(t0).substr(0, 4) == trend::LocalMsText(t1).substr(0, 4);
        return QString::fromStdString(oneYear ? text.substr(5, 5) : text.substr(0, 10));
    }
    // Steps under a day over two days or more need the date too, or the same hour would repeat:
    // MM-dd hh:mm.
    if (t1 - t0 >= 2 * kDayMs) return QString::fromStdString(text.substr(5, 11));
    if (step.ms >= 60000) return QString::fromStdString(text.substr(11, 5));
    if (step.ms >= 1000) return QString::fromStdString(text.substr(11, 8));
    // Below a second the hour is dropped: mm:ss.zzz.
    return QString::fromStdString(text.substr(14, 9));
}

// The ticks of [t0, t1) at `step`: multiples of a fixed step (local midnight
// for days), the first of every so many months for a calendar step.
std::vector<int64_t> Ticks(const TimeStep& step, int64_t t0, int64_t t1, size_t most) {
    std::vector<int64_t> ticks;
    if (step.ms > 0) {
        // Starts at the first multiple not before t0: with a step of 5000 and t0 = 12001 that is
        // 15000. Times are local milliseconds, which puts multiples of a day on local midnight.
        for (int64_t t = -FloorDiv(-t0, step.ms) * step.ms; t < t1 && ticks.size() < most;
             t += step.ms) {
            ticks.push_back(t);
        }
        return ticks;
    }
    int64_t y, m, d;
    platform::CivilFromDays(FloorDiv(t0, kDayMs), y, m, d);
    // Months counted from year 0, so that stepping over a year's end is plain addition.
    int64_t month = y * 12 + (m - 1);
    // A month that began before t0 has its first day outside the range.
    if (trend::LocalMs(static_cast<int>(y), static_cast<int>(m), 1, 0, 0, 0, 0) < t0) ++month;
    // Rounds up to a multiple of the step. From mid-May 2024 with 3 months: 24292 becomes 24293,
    // then 24294, which is July 2024. Quarters thus start in January, April, July and October, and
    // a 120-month step lands on years divisible by ten.
    month = -FloorDiv(-month, step.months) * step.months;
    for (; ticks.size() < most; month += step.months) {
        const int64_t t =
            trend::LocalMs(static_cast<int>(FloorDiv(month, 12)),
                           static_cast<int>(month - FloorDiv(month, 12) * 12 + 1), 1, 0, 0, 0, 0);
        if (t >= t1) break;
        ticks.push_back(t);
    }
    return ticks;
}

// The value a straight line from `a` to `b` has at time `t`.
double Between(int64_t at, double av, int64_t bt, double bv, int64_t t) {
    // Two samples with the same time would divide by zero; the later one wins.
    if (bt == at) return bv;
    return av + (bv - av) * (static_cast<double>(t - at) / static_cast<double>(bt - at));
}

// Rounds the raw step to 1, 2, 5 or 10 times a power of ten. A span of 100 over 6 ticks gives
// 16.67, so 1.667 times 10, and the step is 20. The span must be positive, as its logarithm is
// taken.
double NiceStep(double span, int ticks) {
    const double raw = span / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double nice = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
    return nice * magnitude;
}

QString ValueText(double v) {
    return QString::number(v, 'g', 7);
}

// A missing sample and one that is no number are alike here: neither can anchor a line.
bool Finite(const std::optional<trend::Sample>& s) {
    return s && std::isfinite(s->value);
}

// Where a line meets the window's edges when a sample lies beyond them: a
// step holds the earlier value, a straight line has the value between the
// samples on either side. Nothing where a gap or no sample lies beyond.
struct Edges {
    std::optional<double> left, right;
};
// Example for a straight line with no sample in the window [50, 150), 10 at time 0 before it and
// 30 at time 200 after it: the left edge gets 15 and the right edge 25. A step line gets 10 at
// both.
Edges EdgesOf(const trend::Decimated& d, bool step) {
    using Point = std::pair<int64_t, double>;
    std::optional<Point> first, last;  // the window's outermost points the line runs to
    bool any = false;
    for (const trend::Column& k : d.columns) {
        if (k.count == 0 && k.gaps == 0) continue;
        // The outermost occupied column decides. If it begins with a gap, first stays empty and no
        // slanted line is drawn in from the left.
        if (k.JoinsBefore()) first = Point{k.firstT, k.first};
        any = true;
        break;
    }
    for (auto it = d.columns.rbegin(); it != d.columns.rend(); ++it) {
        if (it->count == 0 && it->gaps == 0) continue;
        if (it->JoinsAfter()) last = Point{it->lastT, it->last};
        break;
    }
    if (!any) {
        // Nothing inside: the line from the sample before to the one after crosses it.
        if (Finite(d.after)) first = Point{d.after->t, d.after->value};
        if (Finite(d.before)) last = Point{d.before->t, d.before->value};
    }
    Edges e;
    // A step needs no inner point, since its earlier level holds up to whatever comes next, even a
    // gap.
    if (Finite(d.before) && (step || first)) {
        e.left = step ? d.before->value
                      : Between(d.before->t, d.before->value, first->first, first->second, d.t0);
    }
    // Without last the line broke inside the window, so nothing reaches the right edge.
    if (Finite(d.after) && last) {
        e.right = step ? last->second
                       : Between(last->first, last->second, d.after->t, d.after->value, d.t1);
    }
    return e;
}

}  // namespace

// The recorder is held by reference and must outlive the plot, whose destructor still calls it.
CTrendPlot::CTrendPlot(trend::TrendRecorder& recorder, QWidget* parent)
    : QWidget(parent), recorder_(recorder) {
    setObjectName("trendplot");
    setAccessibleName("趋势图曲线");
    // Without tracking, Qt sends move events only while a button is down, and the cursor readout
    // would not follow the mouse.
    setMouseTracking(true);
    setMinimumSize(320, 200);
    // Qt then skips erasing the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTrendPlot::~CTrendPlot() {
    for (const Line& line : lines_) recorder_.Unsubscribe(line.key);
}

// A point already shown is refused before Subscribe, which keeps one subscription per line to
// match the one Unsubscribe in the destructor. Status points are drawn as steps, other kinds as
// straight lines.
bool CTrendPlot::AddPoint(const TrendPoint& point) {
    const trend::PointKey key = trend::KeyOf(point.kind, point.point);
    for (const Line& line : lines_) {
        if (line.key == key) return false;
    }
    recorder_.Subscribe(key);
    const QColor color = kPalette[lines_.size() % std::size(kPalette)];
    lines_.push_back(Line{key, point.label, color, point.kind == POINT_STATUS});
    update();
    return true;
}

// Null for an index out of range; callers also handle a null from the recorder.
const trend::SampleRing* CTrendPlot::Series(int line) const {
    if (line < 0 || line >= LineCount()) return nullptr;
    return recorder_.Series(lines_[static_cast<size_t>(line)].key);
}

// The index must be in range, as the label is read whether or not there is a ring.
QString CTrendPlot::LegendText(int line) const {
    const trend::SampleRing* ring = Series(line);
    const QString& label = lines_[static_cast<size_t>(line)].label;
    // Which clock places the samples: the device's tags, the PC's receive
    // time, or both where the device tagged only some values.
    QString source = "接收时间";
    if (ring != nullptr && ring->Tagged() > 0) {
        source = ring->Tagged() == ring->Size() ? "设备时标" : "设备时标/接收时间";
    }
    return label + "（" + source + "）";
}

std::vector<trend::CsvSeries> CTrendPlot::CsvSeries() const {
    std::vector<trend::CsvSeries> out;
    for (int i = 0; i < LineCount(); ++i) {
        out.push_back({lines_[static_cast<size_t>(i)].label.toStdString(), Series(i)});
    }
    return out;
}

// Zero, and any negative value, means the whole span of the data. Choosing a window also resumes
// following.
void CTrendPlot::SetWindow(int64_t ms) {
    windowMs_ = ms < 0 ? 0 : ms;
    SetFollowing(true);
}

void CTrendPlot::SetFollowing(bool follow) {
    if (follow == following_) {
        update();
        return;
    }
    if (follow) {
        following_ = true;
        // A value zoom belongs to the frozen view it was dragged in; the live view scales itself
        // again.
        valueZoom_.reset();
        emit followingChanged(true);
    } else {
        Freeze();
    }
    update();
}

void CTrendPlot::Freeze() {
    if (!following_) return;
    // This must come while following_ is still true: afterwards Range would hand back the old
    // stored view instead of the one on screen.
    Range(viewT0_, viewT1_);
    following_ = false;
    emit followingChanged(false);
}

// Joins the time ranges of the non-empty rings. When it returns false, lo and hi are left as they
// were.
bool CTrendPlot::DataSpan(int64_t& lo, int64_t& hi) const {
    bool any = false;
    for (int i = 0; i < LineCount(); ++i) {
        const trend::SampleRing* ring = Series(i);
        if (ring == nullptr || ring->Empty()) continue;
        const int64_t a = ring->MinTime(), b = ring->MaxTime();
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    return any;
}

// Gives the half-open range [t0, t1). While following it reads the clock on each call, so two
// calls can differ; drawing uses the copy that Reduce keeps.
void CTrendPlot::Range(int64_t& t0, int64_t& t1) const {
    if (!following_) {
        t0 = viewT0_;
        t1 = viewT1_;
        return;
    }
    const int64_t now = trend::LocalMs(platform::LocalTime());
    int64_t lo = 0, hi = 0;
    const bool any = DataSpan(lo, hi);
    if (windowMs_ == 0) {
        if (!any) {
            t0 = now - 60000;
            t1 = now;
            return;
        }
        // At least a second, so that a single sample still has a range to be drawn in.
        const int64_t span = std::max<int64_t>(hi - lo, 1000);
        t0 = lo;
        // Two percent of room on the right, and one more millisecond because t1 itself is outside.
        // Data from 0 to 60000 gives t1 = 61201.
        t1 = lo + span + span / 50 + 1;
        return;
    }
    // The window ends now, unless the newest sample lies elsewhere (a device
    // whose clock is ahead or far behind the PC's).
    t1 = now;
    // With a 60000 window at now = 1000000 and the newest sample at 900000, the range would be
    // empty, so it becomes 840001 to 900001. The added 1 keeps the newest sample inside.
    if (any && (hi >= now || hi < now - windowMs_)) t1 = hi + 1;
    t0 = t1 - windowMs_;
}

// Scales the distances on both sides of the anchor, which keeps its place on screen. A view of 0
// to 1000 with anchor 250 and factor 0.8 becomes 50 to 850, the anchor still a quarter of the way
// in. Factors below 1 zoom in.
void CTrendPlot::ZoomTime(double factor, int64_t anchor) {
    Freeze();
    const double left = static_cast<double>(anchor - viewT0_) * factor;
    const double right = static_cast<double>(viewT1_ - anchor) * factor;
    int64_t t0 = anchor - static_cast<int64_t>(std::llround(left));
    int64_t t1 = anchor + static_cast<int64_t>(std::llround(right));
    if (t1 - t0 < 10) t1 = t0 + 10;  // ten milliseconds at the most
    viewT0_ = t0;
    viewT1_ = t1;
    update();
}

// Positive values move the view to later times.
void CTrendPlot::Pan(int64_t ms) {
    Freeze();
    viewT0_ += ms;
    viewT1_ += ms;
    update();
}

QRect CTrendPlot::PlotRect() const {
    return rect().adjusted(kLeft, kTop, -kRight, -kBottom);
}

// A position outside the plot extrapolates. Over 600 pixels showing 60 seconds, x = 150 pixels
// from the left edge is 15 seconds after t0. The lower limit of 1 avoids dividing by a zero width.
int64_t CTrendPlot::TimeAt(int x) const {
    int64_t t0, t1;
    Range(t0, t1);
    const QRect plot = PlotRect();
    const double f = static_cast<double>(x - plot.left()) / std::max(plot.width(), 1);
    return t0 + static_cast<int64_t>(std::llround(f * static_cast<double>(t1 - t0)));
}

// Fills the cache in the order of lines_, one column per plot pixel, and keeps the range used so
// that grid and curves agree. Call it before ValueRange or Readout.
void CTrendPlot::Reduce(const QRect& plot) const {
    Range(reducedT0_, reducedT1_);
    reduced_.resize(lines_.size());
    for (size_t i = 0; i < lines_.size(); ++i) {
        const trend::SampleRing* ring = recorder_.Series(lines_[i].key);
        // A line without a ring is reduced from an empty one, so its entry is overwritten rather
        // than left with old columns.
        static const trend::SampleRing kEmpty(2);
        trend::Decimate(ring != nullptr ? *ring : kEmpty, reducedT0_, reducedT1_, plot.width(),
                        reduced_[i]);
    }
}

// A dragged zoom is used exactly as chosen; otherwise the range covers what is visible plus a
// margin. With no values at all it is 0 to 1.
void CTrendPlot::ValueRange(double& lo, double& hi) const {
    if (valueZoom_) {
        lo = valueZoom_->first;
        hi = valueZoom_->second;
        return;
    }
    bool any = false;
    auto take = [&](double v) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    };
    // Runs over reduced_, which can be shorter than lines_ when a point was added since the last
    // Reduce.
    for (size_t i = 0; i < reduced_.size(); ++i) {
        const trend::Decimated& d = reduced_[i];
        bool finite = false;
        // With gaps alone there is no minimum or maximum to take.
        for (const trend::Column& k : d.columns) finite = finite || k.count > 0;
        if (finite) {
            take(d.minValue);
            take(d.maxValue);
        }
        // Where the line crosses the edges, from samples outside the window.
        const Edges edges = EdgesOf(d, lines_[i].step);
        if (edges.left) take(*edges.left);
        if (edges.right) take(*edges.right);
    }
    if (!any) {
        lo = 0;
        hi = 1;
        return;
    }
    // A flat line would leave no height to divide by: a constant 50 gets 45 to 55, a constant 0
    // gets -0.5 to 0.5.
    if (hi - lo < 1e-9) {
        const double pad = std::max(std::abs(hi) * 0.1, 0.5);
        lo -= pad;
        hi += pad;
        return;
    }
    // Six percent on each side: 0 to 100 becomes -6 to 106.
    const double pad = (hi - lo) * 0.06;
    // Extremes of a double would overflow the padded range.
    if (std::isfinite(lo - pad) && std::isfinite(hi + pad) && std::isfinite(hi - lo + 2 * pad)) {
        lo -= pad;
        hi += pad;
    }
}

// Reduces afresh because it can be called outside painting; paintEvent calls Readout on the
// columns it has just drawn.
QStringList CTrendPlot::CursorReadout(int x) const {
    Reduce(PlotRect());
    return Readout(x);
}

QStringList CTrendPlot::Readout(int x) const {
    QStringList out;
    const QRect plot = PlotRect();
    out << QString::fromStdString(trend::LocalMsText(TimeAt(x)));
    const int col = x - plot.left();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const trend::Decimated& d = reduced_[i];
        // The value in force at the cursor: the latest sample at or before it.
        QString text = "—";
        uint32_t invalid = 0;
        // Columns are pixels, so the search walks left from the cursor to the nearest occupied
        // one. Left of the plot the loop does not run.
        for (int c = std::min(col, static_cast<int>(d.columns.size()) - 1); c >= 0; --c) {
            const trend::Column& k = d.columns[static_cast<size_t>(c)];
            if (k.count == 0 && k.gaps == 0) continue;
            if (!k.JoinsAfter()) {
                text = ValueText(k.gapValue);  // "nan", "inf": what the device sent
            } else {
                text = ValueText(k.last);
                // The spread is shown only for the column under the cursor: last 5, lowest 3 and
                // highest 9 read as "5 (3 ~ 9)". An older column gives just the value still in
                // force.
                if (c == col && k.min != k.max) {
                    text += QString(" (%1 ~ %2)").arg(ValueText(k.min), ValueText(k.max));
                }
            }
            invalid = k.invalid;
            break;
        }
        // Nothing in the window up to the cursor: the sample before the window still applies.
        if (text == "—" && d.before) text = ValueText(d.before->value);
        if (invalid > 0) text += " 品质无效";
        out << lines_[i].label + ": " + text;
    }
    return out;
}

void CTrendPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect plot = PlotRect();
    // Too small to draw in, and the divisions below need a real width and height.
    if (plot.width() <= 2 || plot.height() <= 2) return;
    Reduce(plot);
    double vlo, vhi;
    ValueRange(vlo, vhi);
    const int64_t t0 = reducedT0_, t1 = reducedT1_;
    const double span = static_cast<double>(t1 - t0);
    auto xOf = [&](int64_t t) {
        return plot.left() + static_cast<double>(t - t0) / span * plot.width();
    };
    // Pixel rows count downwards, so larger values get smaller y.
    auto yOf = [&](double v) { return plot.bottom() - (v - vlo) / (vhi - vlo) * plot.height(); };

    // Grid and axes.
    p.setPen(QColor(225, 225, 225));
    const QFontMetrics fm = p.fontMetrics();
    // The first step whose labels, at the closest two ticks can come, leave a gap.
    const TimeStep* step = &kTimeSteps[std::size(kTimeSteps) - 1];
    for (const TimeStep& candidate : kTimeSteps) {
        const int room = fm.horizontalAdvance(TickLabel(t0, candidate, t0, t1)) + 16;
        // At 600 pixels for 60000 ms and a label 50 pixels wide, 66 are needed: a 5000 step gives
        // 50 and fails, 10000 gives 100 and is taken.
        if (static_cast<double>(ShortestMs(candidate)) / span * plot.width() >= room) {
            step = &candidate;
            break;
        }
    }
    timeLabels_.clear();
    for (int64_t t : Ticks(*step, t0, t1, static_cast<size_t>(plot.width()))) {
        const int x = static_cast<int>(std::lround(xOf(t)));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(x, plot.top(), x, plot.bottom());
        const QString label = TickLabel(t, *step, t0, t1);
        QRect box(x - fm.horizontalAdvance(label) / 2, plot.bottom() + 6,
                  fm.horizontalAdvance(label), fm.height());
        // A label centred on a tick near either edge is moved inside the
        // widget rather than cut off.
        box.moveLeft(std::clamp(box.left(), 0, std::max(width() - 1 - box.width(), 0)));
        timeLabels_.push_back({box, label});
    }
    // Moved in, the last label may come close to the one before it: the
    // newest time is the one the operator reads, so the earlier one yields.
    if (timeLabels_.size() >= 2) {
        const size_t last = timeLabels_.size() - 1;
        if (timeLabels_[last].box.left() - timeLabels_[last - 1].box.right() < 8)
            timeLabels_.erase(timeLabels_.begin() + static_cast<std::ptrdiff_t>(last - 1));
    }
    p.setPen(Qt::black);
    for (const AxisLabel& l : timeLabels_)
        p.drawText(l.box.left(), plot.bottom() + fm.ascent() + 6, l.text);
    // About one grid line per 40 pixels of height: 300 pixels ask for 7.
    const double vstep = NiceStep(vhi - vlo, std::max(plot.height() / 40, 2));
    int rows = 0;
    // The row limit ends the loop even where the step is too small to change a very large v.
    for (double v = std::ceil(vlo / vstep) * vstep; v <= vhi && rows < 1000; v += vstep, ++rows) {
        const int y = static_cast<int>(std::lround(yOf(v)));
        p.setPen(QColor(225, 225, 225));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        // Repeated addition can miss zero by a tiny remainder, which would print as an exponent
        // instead of 0.
        const QString label = ValueText(std::abs(v) < vstep * 1e-9 ? 0.0 : v);
        p.drawText(plot.left() - fm.horizontalAdvance(label) - 6, y + fm.ascent() / 2, label);
    }
    p.setPen(QColor(120, 120, 120));
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    // The lines: per column the first value, the extremes, the last value.
    p.save();
    // A value zoom puts parts of the curves outside the plot; the clip keeps them off the axes.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        const trend::Decimated& d = reduced_[i];
        // The line in runs: a value that is no number breaks it.
        std::vector<QPolygonF> runs;
        QPolygonF run;
        double lastY = 0;
        // For a step line this first runs level to the new x and then jumps: from 0 to 1 at x = 50
        // it adds (50, old y) and (50, new y).
        auto to = [&](double x, double y) {
            if (line.step && !run.isEmpty()) run << QPointF(x, lastY);
            run << QPointF(x, y);
            lastY = y;
        };
        auto flush = [&] {
            if (!run.isEmpty()) runs.push_back(std::move(run));
            // A moved-from polygon has no promised content, so it is replaced before reuse.
            run = QPolygonF();
        };
        auto breakAt = [&](double x) {
            if (line.step && !run.isEmpty()) run << QPointF(x, lastY);  // the level holds up to it
            flush();
        };
        std::vector<std::pair<double, double>> gaps;  // x and the value there
        const Edges edges = EdgesOf(d, line.step);
        if (edges.left) to(plot.left(), yOf(*edges.left));
        for (size_t c = 0; c < d.columns.size(); ++c) {
            const trend::Column& k = d.columns[c];
            if (k.count == 0 && k.gaps == 0) continue;
            const double x = plot.left() + static_cast<double>(c) + 0.5;
            if (k.gaps > 0) gaps.emplace_back(x, k.gapValue);
            // The break precedes the column's own values, so the incoming run ends here and a new
            // one starts.
            if (!k.JoinsBefore()) breakAt(x);
            if (k.count == 0) continue;
            to(x, yOf(k.first));
            if (k.count > 1) {
                // The order of the extremes in time does not matter, as all lie on one vertical
                // stroke, but the last value must end it for the next column to connect.
                run << QPointF(x, yOf(k.min)) << QPointF(x, yOf(k.max)) << QPointF(x, yOf(k.last));
                // These points bypass the lambda, so the level a step line carries on must be
                // updated by hand.
                lastY = yOf(k.last);
            }
            if (!k.JoinsAfter()) breakAt(x);
        }
        if (edges.right) {
            to(xOf(t1), yOf(*edges.right));
        } else if (line.step && !run.isEmpty() && !d.after && following_) {
            to(plot.right(), lastY);  // a status holds until it changes
        }
        flush();
        // One-pixel pens take the raster engine's fast path; a wider pen
        // strokes every joint of the column strokes and costs many times more.
        p.setPen(QPen(line.color, 1));
        for (const QPolygonF& r : runs) {
            // A polyline of one point shows nothing, so a lone value becomes a dot.
            if (r.size() == 1) {
                p.drawEllipse(r.front(), 2.0, 2.0);
            } else {
                p.drawPolyline(r);
            }
        }
        // A value that is no number: a dashed mark across the plot where the
        // line breaks, with what the device sent (labels only where they fit).
        double labelledTo = -1e9;
        for (const auto& [x, value] : gaps) {
            p.setPen(QPen(line.color, 1, Qt::DashLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            const QString text = ValueText(value);
            // The dashed mark is already drawn; just the text is dropped. With text 24 wide at x =
            // 100 the box ends at 131, so the next label needs x of 132 or more.
            if (x + 3 < labelledTo) continue;
            const QRectF box(x + 3, plot.bottom() - fm.height() - 2, fm.horizontalAdvance(text) + 4,
                             fm.height());
            p.fillRect(box, QColor(255, 255, 255, 220));
            p.setPen(QColor(200, 0, 0));
            p.drawText(box, Qt::AlignCenter, text);
            labelledTo = box.right() + 4;
        }
        // Values the device marked invalid or not topical: hollow and grey.
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(Qt::white);
        for (size_t c = 0; c < d.columns.size(); ++c) {
            const trend::Column& k = d.columns[c];
            // One mark per column at its last value, even if just one of its samples was invalid.
            // A column of gaps alone has no height to put it at.
            if (k.invalid == 0 || k.count == 0) continue;
            p.drawEllipse(QPointF(plot.left() + static_cast<double>(c) + 0.5, yOf(k.last)), 3.0,
                          3.0);
        }
        // Otherwise the single-value dots of the next line would be filled white.
        p.setBrush(Qt::NoBrush);
    }
    p.restore();

    // Legend, top left inside the plot.
    int y = plot.top() + 6;
    for (int i = 0; i < LineCount(); ++i) {
        const QString text = LegendText(i);
        const QRect box(plot.left() + 6, y, fm.horizontalAdvance(text) + 30, fm.height() + 2);
        p.fillRect(box, QColor(255, 255, 255, 220));
        p.fillRect(QRect(box.left() + 4, box.center().y() - 2, 16, 4),
                   lines_[static_cast<size_t>(i)].color);
        p.setPen(Qt::black);
        p.drawText(box.left() + 24, box.top() + fm.ascent() + 1, text);
        y += box.height();
    }
    if (!following_) {
        const QString text = "已暂停（双击恢复跟随）";
        p.setPen(QColor(160, 0, 0));
        p.drawText(plot.right() - fm.horizontalAdvance(text) - 6, plot.top() + fm.ascent() + 4,
                   text);
    }

    if (bandStart_) {
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        p.fillRect(QRect(*bandStart_, bandEnd_).normalized(), QColor(0, 90, 200, 40));
        p.drawRect(QRect(*bandStart_, bandEnd_).normalized());
    }
    // Readout can use the cache here because this paint has just filled it.
    if (cursor_ && plot.contains(*cursor_)) {
        p.setPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
        p.drawLine(cursor_->x(), plot.top(), cursor_->x(), plot.bottom());
        const QStringList rows = Readout(cursor_->x());
        int width = 0;
        for (const QString& r : rows) width = std::max(width, fm.horizontalAdvance(r));
        QRect box(cursor_->x() + 10, plot.top() + 6, width + 12,
                  static_cast<int>(rows.size()) * fm.height() + 8);
        // Near the right border the box flips to the other side of the cursor.
        if (box.right() > plot.right()) box.moveRight(cursor_->x() - 10);
        p.fillRect(box, QColor(255, 255, 225, 235));
        p.setPen(QColor(120, 120, 120));
        p.drawRect(box);
        p.setPen(Qt::black);
        for (int i = 0; i < rows.size(); ++i) {
            p.drawText(box.left() + 6, box.top() + 4 + fm.ascent() + i * fm.height(), rows[i]);
        }
    }
}

void CTrendPlot::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per notch; a smaller delta divides to zero and is ignored.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) return;
    const int64_t anchor = TimeAt(static_cast<int>(event->position().x()));
    // Two notches in keep 64 % of the range, one notch out widens it to 125 %.
    ZoomTime(std::pow(kWheelZoom, notches), anchor);
    event->accept();
}

void CTrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        bandStart_ = event->position().toPoint();
        bandEnd_ = *bandStart_;
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        // Panning shifts stored times, so the range must stop following the clock first.
        Freeze();
        panFrom_ = event->position().toPoint();
    }
}

void CTrendPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    cursor_ = at;
    if (bandStart_) bandEnd_ = at;
    if (panFrom_) {
        const int dx = at.x() - panFrom_->x();
        const double msPerPixel =
            static_cast<double>(viewT1_ - viewT0_) / std::max(PlotRect().width(), 1);
        // Dragging right shows earlier times: at 100 ms per pixel, 5 pixels move the view back 500
        // ms.
        Pan(-static_cast<int64_t>(std::llround(dx * msPerPixel)));
        // Each move pans from the previous position, not from where the drag began.
        panFrom_ = at;
    }
    update();
}

void CTrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && bandStart_) {
        const QRect band = QRect(*bandStart_, event->position().toPoint()).normalized();
        bandStart_.reset();
        // Anything narrower counts as a click and leaves the view alone.
        if (band.width() > 4) {
            const QRect plot = PlotRect();
            double vlo, vhi;
            // Values and times are read off the view the band was drawn on, before Freeze and the
            // assignments below replace it.
            ValueRange(vlo, vhi);
            const int64_t a = TimeAt(band.left()), b = TimeAt(band.right());
            Freeze();
            viewT0_ = a;
            // Keeps the same 10 ms minimum as ZoomTime.
            viewT1_ = std::max(b, a + 10);
            // A flat band zooms time alone and keeps the present value scaling.
            if (band.height() > 4) {
                auto valueAt = [&](int y) {
                    return vlo + (plot.bottom() - y) * (vhi - vlo) / std::max(plot.height(), 1);
                };
                // The band's bottom has the larger y and so the lower value, giving the pair as
                // low, high.
                valueZoom_ = std::pair{valueAt(band.bottom()), valueAt(band.top())};
            }
        }
        update();
    }
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panFrom_.reset();
    }
}

// Ends a frozen view, and with it any value zoom, through SetFollowing.
void CTrendPlot::mouseDoubleClickEvent(QMouseEvent*) {
    SetFollowing(true);
}

void CTrendPlot::leaveEvent(QEvent*) {
    cursor_.reset();
    update();
}

}  // namespace orvo::gui
