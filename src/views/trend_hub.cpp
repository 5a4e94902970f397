/*
 * A timer on the hub's thread empties the recorder's pending samples, and one signal per non-empty
 * drain tells the charts, however many samples it moved.
 */
#include "views/trend_hub.h"

#include <QTimer>

#include "runtime/records.h"

namespace orvo::gui {

CTrendHub::CTrendHub(QObject* parent, size_t ringCapacity)
    : QObject(parent), recorder_(std::make_unique<trend::TrendRecorder>(ringCapacity)) {
    registration_ = std::make_unique<CWndInfo>(VIEW_TRENDS, recorder_.get());
    // The hub is its parent, so Qt deletes it.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { DrainNow(); });
    timer_->start(kDrainIntervalMs);
}

CTrendHub::~CTrendHub() {
    // No post may reach the recorder once it starts to go.
    registration_->Unregister();
}

size_t CTrendHub::DrainNow() {
    const size_t moved = recorder_->Drain();
    if (moved > 0) emit samplesArrived();
    return moved;
}

}  // namespace orvo::gui
