#pragma once
// The lines of a log view (message view, output pane), held compactly: the
// text of every line in large shared chunks, and per line only where it
// starts, how long it is and its colour. A million lines of frames cost
// little more than their UTF-8 bytes. Beyond a bound of lines or of bytes the
// oldest lines go first.
//
// Lines are numbered absolutely: the first line ever appended is 0, and a
// number keeps naming the same line while older ones are dropped, so a view's
// selection and search position stay valid.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// A place in the text: an absolute line number and a byte offset in that line.
struct LinePos {
    uint64_t line = 0;
    uint32_t column = 0;

    friend bool operator==(const LinePos&, const LinePos&) = default;
    friend auto operator<=>(const LinePos&, const LinePos&) = default;
};

struct LineMatch {
    LinePos begin;
    LinePos end;  // one past the last byte of the match
};

class CLineStore {
public:
    static constexpr size_t kChunkBytes = 1 << 20;

    CLineStore(size_t maxLines, size_t maxBytes);
    CLineStore(const CLineStore&) = delete;
    CLineStore& operator=(const CLineStore&) = delete;

    // One posted text: its final line end is dropped, the rest split into lines
    // at LF (a CR before the LF dropped). `prefix` goes in front of the first
    // line. Returns how many lines were added.
    size_t AppendText(std::string_view text, uint32_t colour, std::string_view prefix = {});
    void AppendLine(std::string_view line, uint32_t colour);
    void Clear();

    size_t LineCount() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    // Absolute number of the oldest line held, and one past the newest.
    uint64_t FirstLine() const { return firstLine_; }
    uint64_t EndLine() const { return firstLine_ + lines_.size(); }
    bool Holds(uint64_t line) const { return line >= firstLine_ && line < EndLine(); }

    // The text of a held line (empty for any other number). Valid until the
    // next change of the store.
    std::string_view Line(uint64_t line) const;
    uint32_t ColourOf(uint64_t line) const;

    // Bytes of the held lines' text, line ends excluded.
    size_t TextBytes() const { return textBytes_; }
    // Bytes the store has allocated for them.
    size_t MemoryBytes() const;
    // The longest line appended since the store was made or cleared.
    size_t MaxLineBytes() const { return maxLineBytes_; }
    // Lines the bounds have pushed out since the store was made (Clear does
    // not count), and the bounds themselves.
    uint64_t Evicted() const { return evicted_; }
    size_t MaxLines() const { return maxLines_; }
    size_t MaxBytes() const { return maxBytes_; }

    // `pos` moved into the held text: before the first line becomes its start,
    // past the end becomes the end of the last line, a column past its line's
    // end becomes that end.
    LinePos Clamp(LinePos pos) const;
    LinePos Begin() const { return {firstLine_, 0}; }
    LinePos End() const;

    // The text from `from` to `to`, lines joined by `eol`.
    std::string Text(LinePos from, LinePos to, std::string_view eol = "\n") const;
    // Every held line followed by `eol`, written to a file (created or
    // truncated). False when it cannot be created or written.
    bool WriteFile(const std::string& path, std::string_view eol) const;

    // The first occurrence of `needle` at or after `from`, ignoring the case of
    // ASCII letters; lines are joined by LF for the comparison, so a needle
    // holding LF matches across lines.
    std::optional<LineMatch> Find(std::string_view needle, LinePos from) const;
    // The last occurrence that begins before `before`, compared as Find does.
    std::optional<LineMatch> FindBefore(std::string_view needle, LinePos before) const;
    // How many occurrences the held lines have, not overlapping, counted up to
    // `limit` (a needle found in most lines would otherwise cost a step each).
    uint64_t Count(std::string_view needle, uint64_t limit) const;

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        uint32_t size = 0;
        uint32_t used = 0;
    };
    // 16 bytes per line.
    struct LineRef {
        uint32_t chunk;  // sequence number of its chunk (low 32 bits)
        uint32_t offset;
        uint32_t length;
        uint32_t colour;
    };

    const Chunk& ChunkOf(const LineRef& ref) const;
    void DropOldest();
    size_t IndexOf(uint64_t line) const { return static_cast<size_t>(line - firstLine_); }
    // Index of the line holding byte `offset` of chunk `chunk`.
    size_t LineAt(uint32_t chunk, uint32_t offset) const;
    std::optional<LineMatch> FindInChunks(std::string_view needle, LinePos from) const;
    std::optional<LineMatch> FindAcrossLines(std::string_view needle, LinePos from) const;

    const size_t maxLines_;
    const size_t maxBytes_;
    std::deque<Chunk> chunks_;
    uint32_t firstChunk_ = 0;  // sequence number of chunks_.front()
    std::deque<LineRef> lines_;
    uint64_t firstLine_ = 0;
    size_t textBytes_ = 0;
    size_t maxLineBytes_ = 0;
    uint64_t evicted_ = 0;
};

}  // namespace orvo
