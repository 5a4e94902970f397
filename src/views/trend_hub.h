#pragma once
// The samples of every open trend chart: one recorder, registered under
// VIEW_TRENDS so that point posts reach it, drained on the GUI thread a few
// times a second. Charts repaint when it says samples arrived.

#include <QObject>
#include <QString>
#include <memory>

#include "runtime/trend_recorder.h"
#include "runtime/wnd_info.h"

class QTimer;

namespace orvo::gui {

// A point a chart shows, and how its legend names it.
struct TrendPoint {
    int32_t kind = 0;
    int32_t point = 0;
    QString label;  // "遥测 5 电流" (kind, number, description)
};

class CTrendHub : public QObject {
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 100;

    explicit CTrendHub(QObject* parent = nullptr,
                       size_t ringCapacity = trend::SampleRing::kDefaultCapacity);
    ~CTrendHub() override;

    trend::TrendRecorder& Recorder() { return *recorder_; }
    // Takes what is pending now (tests and benchmarks call it directly).
    size_t DrainNow();

signals:
    void samplesArrived();

private:
    std::unique_ptr<trend::TrendRecorder> recorder_;
    std::unique_ptr<CWndInfo> registration_;
    QTimer* timer_ = nullptr;
};

}  // namespace orvo::gui
