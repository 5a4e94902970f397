#pragma once
// Answers every message box for the user while it lives, and keeps what each
// box said. Restores the presenter it replaced when it goes.

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace orvo::test {

struct RecordedBox {
    std::string text;
    std::string title;
    platform::MessageBoxIcon icon;
    bool operator==(const RecordedBox&) const = default;
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder() {
        previous_ = platform::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string& title, platform::MessageBoxIcon icon,
                   platform::MessageBoxButtons) {
                boxes.push_back({text, title, icon});
                return answer;
            });
    }
    ~MessageBoxRecorder() { platform::SetMessageBoxPresenter(previous_); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // The texts of the boxes shown, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const RecordedBox& b : boxes) texts.push_back(b.text);
        return texts;
    }

    std::vector<RecordedBox> boxes;
    platform::MessageBoxResult answer = platform::MessageBoxResult::Ok;  // what every box answers

private:
    platform::MessageBoxPresenter previous_;
};

}  // namespace orvo::test
