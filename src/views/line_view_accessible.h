#pragma once
// The lines of a line view (message view, output pane) for assistive
// technology: a screen reader reads them as one read-only text, the lines
// joined by line ends, with the view's selection and caret.

#include <cstdint>

namespace orvo::gui {

class CLineView;

// Has Qt make the accessible text of every line view. Idempotent.
void InstallLineViewAccessibility();
// Announces the lines from `fromLine` on as inserted text (only while
// assistive technology listens).
void AnnounceLines(CLineView* view, uint64_t fromLine);

}  // namespace orvo::gui
