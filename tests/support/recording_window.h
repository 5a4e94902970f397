#pragma once
// A mailbox standing in for a pane or view: what was posted to it, taken in
// posting order and sorted into text lines (CR LF cut), point updates and the
// rest (results, view requests, command events).

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/mailbox.h"
#include "runtime/records.h"

namespace orvo::test {

struct PostedLine {
    std::string text;  // without the CR LF
    int32_t colour = 0;
    bool operator==(const PostedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PostedLine& l) {
    return os << "{" << l.text << ", 0x" << std::hex << l.colour << std::dec << "}";
}

struct PostedBatch {
    std::vector<PostedLine> lines;
    std::vector<uint32_t> lineMsgs;  // the message each line came with
    std::vector<PointUpdate> points;
    std::vector<WindowMessage> others;
};

class RecordingWindow : public Mailbox {
public:
    using Mailbox::Mailbox;

    // Everything pending. With `lineMsg` only the lines of that message count
    // as lines; other text goes with the rest.
    PostedBatch Take(uint32_t lineMsg = 0) {
        PostedBatch taken;
        for (WindowMessage& m : TakeBatch()) {
            const auto* t = std::get_if<TextBuffer>(&m.payload);
            if (t != nullptr && (lineMsg == 0 || m.msg == lineMsg)) {
                std::string text = t->text;
                if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                    text.resize(text.size() - 2);
                taken.lines.push_back({std::move(text), t->colour});
                taken.lineMsgs.push_back(m.msg);
            } else if (const auto* p = std::get_if<PointUpdate>(&m.payload)) {
                taken.points.push_back(*p);
            } else {
                taken.others.push_back(std::move(m));
            }
        }
        return taken;
    }
    std::vector<PostedLine> TakeLines(uint32_t lineMsg = 0) { return Take(lineMsg).lines; }
    std::vector<PointUpdate> TakePoints() { return Take().points; }
};

inline std::vector<std::string> Texts(const std::vector<PostedLine>& lines) {
    std::vector<std::string> texts;
    for (const PostedLine& l : lines) texts.push_back(l.text);
    return texts;
}

// Whether a line reads `text` exactly, in `colour` unless that is negative.
inline bool HasLine(const std::vector<PostedLine>& lines, const std::string& text,
                    int32_t colour = -1) {
    return std::any_of(lines.begin(), lines.end(), [&](const PostedLine& l) {
        return l.text == text && (colour < 0 || l.colour == colour);
    });
}

inline int CountContaining(const std::vector<PostedLine>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const PostedLine& l) {
        return l.text.find(part) != std::string::npos;
    }));
}

// The position of the first line reading `text`, or -1.
inline int IndexOf(const std::vector<PostedLine>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == text) return static_cast<int>(i);
    return -1;
}

}  // namespace orvo::test
