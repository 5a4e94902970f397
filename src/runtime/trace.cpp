/*
 * Builds trace lines and hands them to the debug output. A line's head is followed by an indent
 * taken from a per-thread depth, which TraceScope raises and lowers. TraceFormat and TraceScope
 * both write through TraceLine.
 */
#include "runtime/trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/text_format.h"

namespace orvo {
namespace {

thread_local int t_depth = 0;

constexpr size_t kMaxLine = 16383;
constexpr int kMaxIndent = 255;

const char* Tag(int level) {
    switch (level) {
        case 0:
            return "ERR :  ";
        case 1:
            return "WORN:  ";
        case 2:
            return "INFO:  ";
        case 3:
            return "FUNC:  ";
        case 4:
            return "BIN :  ";
        default:
            return "    :";
    }
}

// Cuts at most `max` bytes without splitting a UTF-8 character.
void CutUtf8(std::string& s, size_t max) {
    if (s.size() <= max) return;
    // A cut at n splits a character when s[n] is a continuation byte, so n steps back to a lead
    // byte. With one ASCII letter, a three-byte character and max 2, n goes from 2 to 1 and only
    // the letter stays.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

std::string Indent() {
    // Depth 63 gives 252 blanks; from depth 64 on, the cap of 255 holds.
    int blanks = t_depth * 4;
    if (blanks > kMaxIndent) blanks = kMaxIndent;
    return std::string(static_cast<size_t>(blanks), ' ');
}

}  // namespace

bool TraceEnabled() {
    return platform::DebugOutput::Enabled();
}

int TraceDepth() {
    return t_depth;
}

std::string FormatTraceLine(int level, std::string_view text) {
    platform::LocalTimeValue t = platform::LocalTime();
    char head[320];
    std::snprintf(head, sizeof head, "[%05ld-0x%08x][%04u-%02u-%02u %02u:%02u:%02u:%03u]%s",
                  platform::ProcessId(), platform::ThreadId(), t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond, Tag(level));
    std::string line(head);
    line += Indent();
    line.append(text);
    // The limit covers head and indent too; TraceLine adds its line feed after the cut.
    CutUtf8(line, kMaxLine);
    return line;
}

void TraceLine(int level, std::string_view text) {
    if (!platform::DebugOutput::Enabled()) return;
    std::string line = FormatTraceLine(level, text);
    line += '\n';
    platform::DebugOutput::Write(line);
}

void TraceFormat(int level, const char* format, ...) {
    if (!platform::DebugOutput::Enabled()) return;
    va_list args;
    va_start(args, format);
    const std::string text = platform::FormatV(format, args);
    va_end(args);
    TraceLine(level, text);
}

TraceScope::TraceScope(const char* name) : name_(name) {
    if (platform::DebugOutput::Enabled()) {
        std::string text = ">";
        text += name_;
        text += "()";
        TraceLine(TRACE_FUNC, text);
    }
    // Raised even while output is off, so the destructor's decrement stays balanced if output is
    // switched within the scope.
    ++t_depth;
}

TraceScope::~TraceScope() {
    // Lowered first, so the exit line gets the same indent as the entry line.
    if (t_depth > 0) --t_depth;
    if (platform::DebugOutput::Enabled()) {
        std::string text = "<";
        text += name_;
        text += "()";
        TraceLine(TRACE_FUNC, text);
    }
}

}  // namespace orvo
