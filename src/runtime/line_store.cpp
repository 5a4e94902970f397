/*
 * Holds a bounded log of coloured lines and searches it without regard to ASCII case. Text lies in
 * a queue of chunks, each line followed by LF, while a parallel queue of LineRef entries records
 * where each line starts. AppendText splits its input and hands the pieces to AppendLine, which
 * drops the oldest lines once a limit is passed. Line numbers keep counting through eviction and
 * Clear, so an old position never comes to mean a newer line. Searches sweep the raw chunk bytes
 * and turn a hit back into a line through LineAt; needles containing LF are compared line by line
 * instead.
 */
#include "runtime/line_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvo {
namespace {

// Folds ASCII letters only, independent of the locale. Bytes of multibyte UTF-8 characters pass
// unchanged, and lengths stay the same, so match columns remain byte offsets.
constexpr unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Both sides must have n readable bytes; callers check the lengths first. With n of 0 the result
// is true.
bool EqualFolded(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Finds a needle by its first and last bytes sixteen positions at a time,
// checking the rest only where both match. Frame lines are hex digits and
// blanks, a small alphabet on which skipping searches crawl; a miss over
// hundreds of megabytes must stay well under the blink of an eye.
class FoldedSearcher {
public:
    explicit FoldedSearcher(std::string_view needle) : needle_(needle) {
        for (char& c : needle_) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
        // front and back are undefined on an empty string. first_ and last_ then stay 0, and
        // Search returns before using them.
        if (!needle_.empty()) {
            first_ = static_cast<unsigned char>(needle_.front());
            last_ = static_cast<unsigned char>(needle_.back());
        }
    }

    // The first match in [begin, end), or null.
    const char* Search(const char* begin, const char* end) const {
        const size_t m = needle_.size();
        // The length test also keeps stop from falling before begin.
        if (m == 0 || static_cast<size_t>(end - begin) < m) return nullptr;
        const char* p = begin;
        const char* const stop = end - m;  // the last place a match can start
#ifdef __SSE2__
        const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
        const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
        // OR 0x20 folds exactly 'A'..'Z' onto 'a'..'z' when the target is a letter.
        const __m128i foldFirst = _mm_set1_epi8(IsLetter(first_) ? 0x20 : 0);
        // For a target that is no letter the OR value must be 0: with 0x20, byte 0x10 would become
        // 0x30 and pass for '0'.
        const __m128i foldLast = _mm_set1_epi8(IsLetter(last_) ? 0x20 : 0);
        // All sixteen starts must be possible, which also keeps the load at p + m - 1 inside the
        // range. With 20 bytes and m = 3, stop is at 17: one block covers starts 0 to 15 and reads
        // up to byte 17, and the loop after it takes 16 and 17.
        for (; p + 15 <= stop; p += 16) {
            const __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), foldFirst);
            const __m128i b = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)), foldLast);
            // Bit k is set when a match may start at p + k, that is, when its first and last bytes
            // both agree.
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                const char* at = p + __builtin_ctz(mask);
                // The lowest bit is tried first, so the leftmost match wins. Up to two bytes, the
                // first and last are the whole needle, and the test also keeps m - 2 from wrapping
                // when m is 1.
                if (m <= 2 || EqualFolded(at + 1, needle_.data() + 1, m - 2)) return at;
                mask &= mask - 1;
            }
        }
#endif
        // Takes the starts left over by the blocks, or the whole range when SSE2 is not available.
        for (; p <= stop; ++p) {
            if (Fold(static_cast<unsigned char>(*p)) == first_ &&
                EqualFolded(p + 1, needle_.data() + 1, m - 1))
                return p;
        }
        return nullptr;
    }

private:
    static constexpr bool IsLetter(unsigned char c) {
        return c >= 'a' && c <= 'z';
    }

    // An owned, folded copy, so the searcher does not depend on the caller's text staying alive.
    std::string needle_;
    unsigned char first_ = 0;
    unsigned char last_ = 0;
};

}  // namespace

// At least one line is allowed, so a line just appended is not evicted by the line limit. maxBytes
// counts line text only, without the LFs or the bookkeeping.
CLineStore::CLineStore(size_t maxLines, size_t maxBytes)
    : maxLines_(maxLines > 0 ? maxLines : 1), maxBytes_(maxBytes) {}

// One final line ending is dropped rather than opening another line: "a\n" adds one line, "a\n\n"
// adds "a" and an empty one. Empty text still adds one empty line. The prefix goes on the first
// line only, and the result counts lines added, even if some were evicted meanwhile.
size_t CLineStore::AppendText(std::string_view text, uint32_t colour, std::string_view prefix) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    size_t added = 0;
    while (true) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (added == 0 && !prefix.empty()) {
            std::string joined;
            joined.reserve(prefix.size() + line.size());
            joined.append(prefix).append(line);
            AppendLine(joined, colour);
        } else {
            AppendLine(line, colour);
        }
        ++added;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return added;
}

// The line must not contain LF, because the chunk searches rely on LF occurring only between
// lines. AppendText guarantees this by splitting first.
void CLineStore::AppendLine(std::string_view line, uint32_t colour) {
    const size_t need = line.size() + 1;  // the line and its LF
    // A line never crosses chunks; what is left of the old chunk stays unused. A line larger than
    // kChunkBytes gets a chunk of exactly its own need.
    if (chunks_.empty() || chunks_.back().used + need > chunks_.back().size) {
        Chunk chunk;
        chunk.size = static_cast<uint32_t>(std::max(need, kChunkBytes));
        chunk.data.reset(new char[chunk.size]);
        if (chunks_.empty()) firstChunk_ = 0;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    LineRef ref;
    // Stores a running chunk number, not an index, so removing chunks at the front leaves the
    // other entries valid. With firstChunk_ at 3 and two chunks held, the newest is number 4, at
    // index 1.
    ref.chunk = firstChunk_ + static_cast<uint32_t>(chunks_.size() - 1);
    ref.offset = chunk.used;
    ref.length = static_cast<uint32_t>(line.size());
    ref.colour = colour;
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (!line.empty()) std::memcpy(chunk.data.get() + chunk.used, line.data(), line.size());
    chunk.data[chunk.used + line.size()] = '\n';
    chunk.used += static_cast<uint32_t>(need);
    lines_.push_back(ref);
    textBytes_ += line.size();
    // Grows until Clear; evicting the longest line does not lower it, so it is an upper bound for
    // the held lines.
    maxLineBytes_ = std::max(maxLineBytes_, line.size());
    // The newest line stays even if it alone exceeds maxBytes_. With a limit of 10 and lines of 6
    // and 3 bytes, adding 5 makes 14, so the 6 goes and 8 remain.
    while (lines_.size() > maxLines_ || (textBytes_ > maxBytes_ && lines_.size() > 1)) {
        DropOldest();
        ++evicted_;
    }
}

void CLineStore::DropOldest() {
    if (lines_.empty()) return;
    textBytes_ -= lines_.front().length;
    lines_.pop_front();
    // The front line is gone, so the number of the new front rises by one and the remaining lines
    // keep theirs.
    ++firstLine_;
    // A chunk goes once no held line lies in it; the newest stays for appending.
    while (chunks_.size() > 1 && (lines_.empty() || lines_.front().chunk - firstChunk_ > 0)) {
        chunks_.pop_front();
        ++firstChunk_;
    }
    if (lines_.empty() && !chunks_.empty()) chunks_.front().used = 0;
}

void CLineStore::Clear() {
    firstLine_ += lines_.size();
    lines_.clear();
    lines_.shrink_to_fit();
    chunks_.clear();
    firstChunk_ = 0;
    textBytes_ = 0;
    maxLineBytes_ = 0;
}

const CLineStore::Chunk& CLineStore::ChunkOf(const LineRef& ref) const {
    return chunks_[ref.chunk - firstChunk_];
}

// The view excludes the LF and points into the chunk, so it is good only until that chunk is
// dropped. A line no longer held gives an empty view, the same as a held empty line.
std::string_view CLineStore::Line(uint64_t line) const {
    if (!Holds(line)) return {};
    const LineRef& ref = lines_[IndexOf(line)];
    return std::string_view(ChunkOf(ref).data.get() + ref.offset, ref.length);
}

uint32_t CLineStore::ColourOf(uint64_t line) const {
    return Holds(line) ? lines_[IndexOf(line)].colour : 0;
}

// Counts chunks at their full allocated size, including the part not yet filled.
size_t CLineStore::MemoryBytes() const {
    size_t bytes = sizeof(*this) + lines_.size() * sizeof(LineRef);
    for (const Chunk& c : chunks_) bytes += c.size + sizeof(Chunk);
    return bytes;
}

LinePos CLineStore::End() const {
    if (lines_.empty()) return {firstLine_, 0};
    return {EndLine() - 1, lines_.back().length};
}

// Positions on evicted lines move to the oldest held text and those past the end to End, so a
// selection kept across appends shrinks to what is still held.
LinePos CLineStore::Clamp(LinePos pos) const {
    if (lines_.empty() || pos.line < firstLine_) return Begin();
    if (pos.line >= EndLine()) return End();
    pos.column = std::min(pos.column, lines_[IndexOf(pos.line)].length);
    return pos;
}

// The end column is exclusive. From {5, 2} to {6, 3} over "hello" and "world" with LF this gives
// "llo", LF, "wor". A reversed or empty range gives an empty string.
std::string CLineStore::Text(LinePos from, LinePos to, std::string_view eol) const {
    from = Clamp(from);
    to = Clamp(to);
    std::string out;
    if (lines_.empty() || !(from < to)) return out;
    size_t total = 0;
    // Whole lines are counted even where only part is copied, so one reservation is enough.
    for (uint64_t l = from.line; l <= to.line; ++l) total += Line(l).size() + eol.size();
    out.reserve(total);
    for (uint64_t l = from.line; l <= to.line; ++l) {
        std::string_view text = Line(l);
        const size_t begin = l == from.line ? from.column : 0;
        const size_t end = l == to.line ? to.column : text.size();
        out.append(text.substr(begin, end - begin));
        if (l != to.line) out.append(eol);
    }
    return out;
}

// Unlike Text, this puts eol after the last line too. Binary mode writes eol exactly as given; a
// failed write stops the loop and leaves a partial file.
bool CLineStore::WriteFile(const std::string& path, std::string_view eol) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<char> buffer(1 << 16);
    // The buffer must be set before the first write and must outlive fclose, which still flushes
    // from it.
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    bool ok = true;
    for (uint64_t l = firstLine_; l < EndLine() && ok; ++l) {
        std::string_view text = Line(l);
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() &&
             std::fwrite(eol.data(), 1, eol.size(), f) == eol.size();
    }
    // fclose stands first so that the file is closed even after a failed write. Errors in the last
    // buffered bytes show up only here.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Takes the line before the first one that starts past the offset: with starts at 0, 6 and 9,
// offset 7 gives index 1. The position must not lie before the first held line, or the subtraction
// would wrap.
size_t CLineStore::LineAt(uint32_t chunk, uint32_t offset) const {
    const uint32_t rel = chunk - firstChunk_;
    auto it =
        std::upper_bound(lines_.begin(), lines_.end(), std::pair(rel, offset),
                         [this](const std::pair<uint32_t, uint32_t>& key, const LineRef& r) {
                             const uint32_t rc = r.chunk - firstChunk_;
                             return key.first < rc || (key.first == rc && key.second < r.offset);
                         });
    return static_cast<size_t>(it - lines_.begin()) - 1;
}

std::optional<LineMatch> CLineStore::Find(std::string_view needle, LinePos from) const {
    if (needle.empty() || lines_.empty()) return std::nullopt;
    // Tested before Clamp, which would pull such a position back to the end of the last line.
    if (from.line >= EndLine()) return std::nullopt;
    from = Clamp(from);
    if (needle.find('\n') != std::string_view::npos) return FindAcrossLines(needle, from);
    return FindInChunks(needle, from);
}

std::optional<LineMatch> CLineStore::FindInChunks(std::string_view needle, LinePos from) const {
    // Lines lie in their chunks separated by LF, which a needle without LF
    // never matches: each chunk is searched in one sweep.
    const FoldedSearcher searcher(needle);
    const LineRef& start = lines_[IndexOf(from.line)];
    size_t c = start.chunk - firstChunk_;
    // The sweep begins inside the chunk: a line at offset 40 and column 5 start it at byte 45.
    // Later chunks start at 0, since evicted lines can remain only in the first.
    uint32_t offset = start.offset + from.column;
    for (; c < chunks_.size(); ++c, offset = 0) {
        const Chunk& chunk = chunks_[c];
        const char* base = chunk.data.get();
        const char* hit = searcher.Search(base + offset, base + chunk.used);
        if (hit == nullptr) continue;
        const uint32_t at = static_cast<uint32_t>(hit - base);
        const size_t index = LineAt(firstChunk_ + static_cast<uint32_t>(c), at);
        const LineRef& ref = lines_[index];
        const uint64_t line = firstLine_ + index;
        const uint32_t column = at - ref.offset;
        // The match ends on the line where it began, as a needle without LF cannot run over the
        // separator. The end column is exclusive.
        return LineMatch{{line, column}, {line, column + static_cast<uint32_t>(needle.size())}};
    }
    return std::nullopt;
}

std::optional<LineMatch> CLineStore::FindBefore(std::string_view needle, LinePos before) const {
    if (needle.empty() || lines_.empty() || before <= Begin()) return std::nullopt;
    before = Clamp(before);
    if (needle.find('\n') != std::string_view::npos) {
        // Rare (a selection over several lines): forward steps to the last one.
        std::optional<LineMatch> last;
        for (auto m = Find(needle, Begin()); m && m->begin < before;
             m = Find(needle, {m->begin.line, m->begin.column + 1})) {
            last = m;
        }
        return last;
    }
    // Chunks are searched backwards, each forwards up to the limit; the last
    // hit before it is the one.
    const FoldedSearcher searcher(needle);
    const LineRef& limitRef = lines_[IndexOf(before.line)];
    const uint32_t firstOffset = lines_.front().offset;
    // Counting down with the test before the decrement lets the unsigned index visit chunk 0 and
    // then stop.
    for (size_t c = limitRef.chunk - firstChunk_ + 1; c-- > 0;) {
        const Chunk& chunk = chunks_[c];
        const char* base = chunk.data.get();
        const bool limitChunk = c == limitRef.chunk - firstChunk_;
        const uint32_t limit = limitChunk ? limitRef.offset + before.column : chunk.used;
        // The first chunk may still hold bytes of evicted lines ahead of the oldest held one; they
        // must not match.
        const char* p = base + (c == 0 ? firstOffset : 0);
        const char* last = nullptr;
        // Searches up to the used end, not the limit, because a match only has to begin before the
        // limit and may reach past it.
        while (const char* hit = searcher.Search(p, base + chunk.used)) {
            if (hit >= base + limit) break;
            last = hit;
            // Steps one byte so overlapping matches count: for "aa" in "aaa" the last start is 1,
            // which a step of the needle's length would miss.
            p = hit + 1;
        }
        if (last == nullptr) continue;
        const uint32_t at = static_cast<uint32_t>(last - base);
        const size_t index = LineAt(firstChunk_ + static_cast<uint32_t>(c), at);
        const uint64_t line = firstLine_ + index;
        const uint32_t column = at - lines_[index].offset;
        return LineMatch{{line, column}, {line, column + static_cast<uint32_t>(needle.size())}};
    }
    return std::nullopt;
}

// Matches do not overlap, so "aa" in "aaaa" counts 2. A result equal to limit means at least that
// many.
uint64_t CLineStore::Count(std::string_view needle, uint64_t limit) const {
    if (needle.empty() || lines_.empty()) return 0;
    uint64_t count = 0;
    if (needle.find('\n') != std::string_view::npos) {
        for (auto m = Find(needle, Begin()); m && count < limit; m = Find(needle, m->end)) ++count;
        return count;
    }
    const FoldedSearcher searcher(needle);
    for (size_t c = 0; c < chunks_.size() && count < limit; ++c) {
        const Chunk& chunk = chunks_[c];
        const char* base = chunk.data.get();
        const char* p = base + (c == 0 ? lines_.front().offset : 0);
        while (count < limit) {
            const char* hit = searcher.Search(p, base + chunk.used);
            if (hit == nullptr) break;
            ++count;
            p = hit + needle.size();
        }
    }
    return count;
}

std::optional<LineMatch> CLineStore::FindAcrossLines(std::string_view needle, LinePos from) const {
    std::vector<std::string_view> parts;
    for (size_t pos = 0;;) {
        const size_t nl = needle.find('\n', pos);
        parts.push_back(needle.substr(pos, nl == std::string_view::npos ? nl : nl - pos));
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    // "ab\ncd\nef" has three parts and a span of 2. A needle ending in LF has an empty last part,
    // which matches at the start of any line.
    const uint64_t span = parts.size() - 1;
    // The first part ends its line, the middle ones are whole lines, the last
    // one begins its line: one candidate per starting line.
    for (uint64_t l = from.line; l + span < EndLine(); ++l) {
        // The first part must sit at the very end of its line: "ab" in "xxab" can only be at
        // column 2. On the starting line, a column before from is skipped.
        const std::string_view first = Line(l);
        if (first.size() < parts.front().size()) continue;
        const size_t column = first.size() - parts.front().size();
        if (l == from.line && column < from.column) continue;
        if (!EqualFolded(first.data() + column, parts.front().data(), parts.front().size()))
            continue;
        bool match = true;
        // Middle lines must agree in full length; with two parts there are none and the loop does
        // not run.
        for (uint64_t k = 1; k < span && match; ++k) {
            const std::string_view mid = Line(l + k);
            match = mid.size() == parts[k].size() &&
                    EqualFolded(mid.data(), parts[k].data(), mid.size());
        }
        if (!match) continue;
        const std::string_view last = Line(l + span);
        if (last.size() < parts.back().size() ||
            !EqualFolded(last.data(), parts.back().data(), parts.back().size()))
            continue;
        return LineMatch{{l, static_cast<uint32_t>(column)},
                         {l + span, static_cast<uint32_t>(parts.back().size())}};
    }
    return std::nullopt;
}

}  // namespace orvo
