/*
 * Keeps the tally behind the notices shown while the message view is paused and when it resumes.
 * Add counts lines and keeps the first and last time seen; StatusText and ResumeLine turn that
 * state into text without changing it, so the count runs on until Reset.
 */
#include "runtime/paused_lines.h"

#include <algorithm>
#include <cstdio>

namespace orvo {
namespace {

constexpr const char* kStatus = "暂停中，%llu 行未显示";
constexpr const char* kResumed = "继续显示报文：暂停期间 %llu 行未显示";
constexpr const char* kBetween = " (%s 至 %s)";
// "YYYY-MM-DD HH:MM:SS.mmm", as FormatDateTime writes it.
constexpr size_t kTimeLength = 23;

// The time a frame line starts with, or empty.
std::string_view TimeOf(std::string_view text) {
    // The shortest match is 25 characters: '[' at 0, the time at 1 to 23 and ']' at 24.
    if (text.size() < kTimeLength + 2 || text[0] != '[' || text[kTimeLength + 1] != ']') return {};
    const std::string_view time = text.substr(1, kTimeLength);
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool ok =
            kShape[i] == 'd' ? (time[i] >= '0' && time[i] <= '9') : time[i] == kShape[i];
        if (!ok) return {};
    }
    return time;
}

std::string Format(const char* pattern, unsigned long long n) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

}  // namespace

void CPausedLines::Add(std::string_view text, const platform::LocalTimeValue& arrival) {
    // Two lines that each end in a newline count 2; a text without a newline, even an empty one,
    // counts 1.
    lines_ += std::max<size_t>(1, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    const std::string_view own = TimeOf(text);
    std::string time = own.empty() ? platform::FormatDateTime(arrival) : std::string(own);
    // Set once per pause, while last_ moves on with each text.
    if (first_.empty()) first_ = time;
    last_ = std::move(time);
}

std::string CPausedLines::StatusText() const {
    return Format(kStatus, static_cast<unsigned long long>(lines_));
}

std::string CPausedLines::ResumeLine() const {
    if (lines_ == 0) return {};
    std::string line = Format(kResumed, static_cast<unsigned long long>(lines_));
    // After AddUndated alone there is a count but no time, so the range is left out.
    if (!first_.empty()) {
        char between[128];
        std::snprintf(between, sizeof between, kBetween, first_.c_str(), last_.c_str());
        line += between;
    }
    return line;
}

}  // namespace orvo
