#pragma once
// The red note on a log view's toolbar (message view, output pane): how many
// of the oldest lines the view let go at its limit since it was opened or
// cleared. Hidden while none went.

#include <QString>
#include <cstdint>

class QAction;
class QLabel;
class QToolBar;

namespace orvo {
class CLineStore;
}

namespace orvo::gui {

class CDroppedNotice {
public:
    // Appends the note to `toolBar`; `name` is its accessible name.
    CDroppedNotice(QToolBar* toolBar, const CLineStore& store, const QString& name);

    void Add(uint64_t lines);
    void Reset();
    uint64_t Count() const { return count_; }
    QLabel* Label() const { return label_; }

private:
    const CLineStore& store_;
    QLabel* label_ = nullptr;
    QAction* action_ = nullptr;
    uint64_t count_ = 0;
};

}  // namespace orvo::gui
