#pragma once
// The drawing surface of a trend chart. Each point is one line (measured
// values and totals joined straight, status points as steps) over a local-time
// axis. While following, the window ends at the newest sample; the wheel, a
// rubber band (left drag) or panning (right or middle drag) stop following,
// and a double click follows again. A cursor reads the time and the values
// under the pointer. Values of invalid or not-topical quality get a hollow
// grey mark; a value that is no number (NaN, an infinity) breaks the line
// with a dashed mark where it came. The time axis labels any span, from
// milliseconds to centuries, without overlap.
//
// Every repaint reduces each series to one min/max column per pixel, so its
// cost follows the width of the chart, not the number of samples.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

#include "runtime/trend_recorder.h"
#include "views/trend_hub.h"

namespace orvo::gui {

class CTrendPlot : public QWidget {
    Q_OBJECT
public:
    CTrendPlot(trend::TrendRecorder& recorder, QWidget* parent = nullptr);
    ~CTrendPlot() override;

    // False when the chart shows the point already.
    bool AddPoint(const TrendPoint& point);
    int LineCount() const { return static_cast<int>(lines_.size()); }
    QString LegendText(int line) const;
    const trend::SampleRing* Series(int line) const;
    std::vector<trend::CsvSeries> CsvSeries() const;

    // The moving window in milliseconds; 0 shows everything held.
    void SetWindow(int64_t ms);
    int64_t Window() const { return windowMs_; }
    bool Following() const { return following_; }
    void SetFollowing(bool follow);
    // The time range drawn now, [t0, t1).
    void Range(int64_t& t0, int64_t& t1) const;
    // Zooms the time axis by `factor` (< 1 in) around time `anchor`; stops following.
    void ZoomTime(double factor, int64_t anchor);
    // Shifts the time range by `ms`; stops following.
    void Pan(int64_t ms);
    // What the cursor shows at pixel column `x`: the time, then one text per line.
    QStringList CursorReadout(int x) const;
    QRect PlotRect() const;
    // The time axis's labels as last painted: where each stands, and its text.
    struct AxisLabel {
        QRect box;
        QString text;
    };
    const std::vector<AxisLabel>& TimeLabels() const { return timeLabels_; }

signals:
    void followingChanged(bool following);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Line {
        trend::PointKey key;
        QString label;
        QColor color;
        bool step;
    };
    // Stops following, keeping the range shown now.
    void Freeze();
    bool DataSpan(int64_t& lo, int64_t& hi) const;
    void Reduce(const QRect& plot) const;
    void ValueRange(double& lo, double& hi) const;
    QStringList Readout(int x) const;  // from the columns of the last Reduce
    int64_t TimeAt(int x) const;

    trend::TrendRecorder& recorder_;
    std::vector<Line> lines_;
    int64_t windowMs_ = 60000;
    bool following_ = true;
    int64_t viewT0_ = 0;
    int64_t viewT1_ = 0;
    std::optional<std::pair<double, double>> valueZoom_;
    mutable std::vector<trend::Decimated> reduced_;
    mutable int64_t reducedT0_ = 0;
    mutable int64_t reducedT1_ = 0;

    std::vector<AxisLabel> timeLabels_;

    std::optional<QPoint> cursor_;
    std::optional<QPoint> bandStart_;
    QPoint bandEnd_;
    std::optional<QPoint> panFrom_;
};

}  // namespace orvo::gui
