#pragma once
// A process-wide ring of 10 MiB from which scratch blocks are carved. Blocks
// are never freed one by one: the ring wraps, and a block stays valid only
// until later allocations pass over it. Posted records therefore never live
// here: they travel by value (see CWndInfo), so no reader can see a block the
// ring has already reused.

#include <cstddef>
#include <mutex>

namespace orvo {

class MessagePool {
public:
    static constexpr size_t kRingBytes = 10485760;  // 10 MiB
    static constexpr size_t kMarkerBytes = 5;       // "AZAZ" and its NUL at the end

    static MessagePool& Instance();

    explicit MessagePool(size_t ringBytes = kRingBytes);
    ~MessagePool();
    MessagePool(const MessagePool&) = delete;
    MessagePool& operator=(const MessagePool&) = delete;

    // n zero-filled bytes. A block never straddles the end: one that does not fit
    // before it starts again at the beginning. Null when n exceeds the usable size.
    void* Alloc(size_t n);

    const char* Start() const { return start_; }
    const char* End() const { return end_; }
    size_t Usable() const { return static_cast<size_t>(end_ - start_); }

private:
    std::mutex lock_;
    char* start_ = nullptr;
    char* end_ = nullptr;
    char* current_ = nullptr;
};

}  // namespace orvo
