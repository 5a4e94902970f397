/*
 * Turns posted text messages into timestamped, coloured lines in a view of limited size.
 * HandleBatch picks the text out of a batch and AppendLines puts it into the view's store, works
 * out how many old lines had to go, and then brings the view, the toolbar's count and the clear
 * command up to date. The constructor sends its own ready line down the same path, so all of these
 * have to exist before it does.
 */
#include "views/pane_output.h"

#include <QAction>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/command_action.h"
#include "views/dropped_notice.h"
#include "views/fonts.h"
#include "views/line_view.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

constexpr const char* kTitle = "输出窗口";
constexpr const char* kReady = "输出窗口已就绪。\r\n";
constexpr const char* kDroppedName = "已移除的输出行数";
// 169 twips.
constexpr double kFontPoints = 8.45;

// "[yyyy-MM-dd hh:mm:ss.zzz] " of the moment the pane shows a line.
std::string DisplayPrefix() {
    const platform::LocalTimeValue t = platform::LocalTime();
    // The prefix takes 26 characters for a four-digit year, so 64 bytes leave ample room.
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

}  // namespace

CPaneOutput::CPaneOutput(QWidget* parent)
    : QWidget(parent),
      window_(VIEW_OUTPUT, this, [this](std::vector<WindowMessage>& b) { HandleBatch(b); }) {
    setAccessibleName(QString::fromUtf8(kTitle));

    toolBar_ = new QToolBar(this);
    toolBar_->setAccessibleName(QString::fromUtf8(kTitle));
    toolBar_->setIconSize(QSize(16, 16));
    clear_ = MakeCommandAction(ids::ID_OUTPUT_CLEAR, this,
                               style()->standardIcon(QStyle::SP_DialogResetButton));
    connect(clear_, &QAction::triggered, this, &CPaneOutput::OnClear);
    toolBar_->addAction(clear_);
    NameToolButtons(toolBar_);

    text_ = new CLineView(kMaxLines, kMaxBytes, this);
    text_->setAccessibleName(QString::fromUtf8(kTitle));
    // Lines that go at the limit are counted on the toolbar, as the message view does.
    dropped_ =
        std::make_unique<CDroppedNotice>(toolBar_, text_->Store(), QString::fromUtf8(kDroppedName));
    text_->SetBackground(Qt::white);
    text_->setFrameShape(QFrame::StyledPanel);
    QFont font = FontFor(FontFace::Song);
    // A twip is a twentieth of a point, so 169 / 20 = 8.45. The fractional setter is needed
    // because setPointSize takes whole points only.
    font.setPointSizeF(kFontPoints);
    text_->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(text_, 1);
    setFocusProxy(text_);

    // A local buffer is enough here, as AppendLines is done with the pointer when it returns. The
    // length is counted in bytes of the UTF-8 text, not in characters.
    TextBuffer ready;
    ready.colour = COLOR_GREEN;
    ready.text = kReady;
    ready.length = static_cast<int32_t>(ready.text.size());
    AppendLines({&ready});
}

CPaneOutput::~CPaneOutput() = default;

uint64_t CPaneOutput::LinesDropped() const {
    return dropped_->Count();
}

QLabel* CPaneOutput::DroppedLabel() const {
    return dropped_->Label();
}

// The pointers lead into the batch and are used up before this returns. Messages of another kind,
// or with another payload, are passed over, and a batch without text leaves the view untouched.
void CPaneOutput::HandleBatch(std::vector<WindowMessage>& batch) {
    std::vector<const TextBuffer*> lines;
    lines.reserve(batch.size());
    for (const WindowMessage& m : batch) {
        if (m.msg != WM_OUTPUT_TEXT) continue;
        if (const auto* line = std::get_if<TextBuffer>(&m.payload)) lines.push_back(line);
    }
    if (!lines.empty()) AppendLines(lines);
}

void CPaneOutput::AppendLines(const std::vector<const TextBuffer*>& lines) {
    // The time of display, read once for the batch that the GUI handles now.
    const std::string prefix = DisplayPrefix();
    // Evicted() is a running total, so the loss caused by this batch is the difference around the
    // loop: 40 before and 43 after add 3 to the notice.
    const uint64_t evicted = text_->Store().Evicted();
    for (const TextBuffer* line : lines) {
        text_->Store().AppendText(line->text, static_cast<uint32_t>(line->colour), prefix);
    }
    dropped_->Add(text_->Store().Evicted() - evicted);
    // Told once after the whole batch, so the view catches up in one step instead of once per
    // line.
    text_->LinesAppended();
    UpdateCommandStates();
}

void CPaneOutput::OnClear() {
    text_->ClearText();
    // The count covers the time since the last clear, so it goes back together with the text.
    dropped_->Reset();
    UpdateCommandStates();
}

// Has to follow each change of the store, so that clearing is offered only while there is
// something to clear.
void CPaneOutput::UpdateCommandStates() {
    clear_->setEnabled(!text_->Store().Empty());
}

}  // namespace orvo::gui
