#pragma once
// The trace log: one line per call on the debug output,
// "[%05ld-0x%08x]%s%s%s" = [pid-tid], time stamp, level tag, indented text.

#include <string>
#include <string_view>

namespace orvo {

enum TraceLevel : int {
    TRACE_ERR = 0,
    TRACE_WORN = 1,
    TRACE_INFO = 2,
    TRACE_FUNC = 3,
    TRACE_BIN = 4
};

bool TraceEnabled();
void TraceLine(int level, std::string_view text);
// printf-style; nothing is formatted while the trace output is off.
void TraceFormat(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The full line TraceLine would write (without its line feed); exposed for tests.
std::string FormatTraceLine(int level, std::string_view text);

// Scope depth of the calling thread.
int TraceDepth();

// Written at the start of a traced function with its "Class::Method" name: an
// entry line ">Name()" now, an exit line "<Name()" at the end of the scope, and
// the lines in between indented four blanks further.
class TraceScope {
public:
    explicit TraceScope(const char* name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    const char* name_;
};

}  // namespace orvo
