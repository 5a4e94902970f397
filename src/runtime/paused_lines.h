#pragma once
// What the message view did not show while it was paused: how many lines,
// and the times of the first and the last of them, so that the hole in the
// view (and in a file saved from it) is marked when the display resumes.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace orvo {

class CPausedLines {
public:
    // One text posted while paused (it may hold several lines). A frame line
    // carries its own time ("[YYYY-MM-DD HH:MM:SS.mmm] ..."); any other text
    // counts at `arrival`.
    void Add(std::string_view text, const platform::LocalTimeValue& arrival);
    // Lines that went without a text to date them (the inbox's own limit).
    void AddUndated(uint64_t lines) { lines_ += lines; }
    uint64_t Lines() const { return lines_; }
    // "暂停中，N 行未显示", for the toolbar while paused.
    std::string StatusText() const;
    // The line the view shows on resume; empty when nothing was missed.
    std::string ResumeLine() const;
    void Reset() { *this = CPausedLines(); }

private:
    uint64_t lines_ = 0;
    std::string first_;
    std::string last_;
};

}  // namespace orvo
