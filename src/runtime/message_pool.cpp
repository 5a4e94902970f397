/*
 * Carves blocks from one malloc'd buffer by advancing a cursor under the lock; when the rest is
 * too short, the cursor returns to the start and older blocks get overwritten.
 */
#include "runtime/message_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orvo {

MessagePool& MessagePool::Instance() {
    static MessagePool pool;
    return pool;
}

MessagePool::MessagePool(size_t ringBytes) {
    if (ringBytes <= kMarkerBytes) throw std::bad_alloc();
    start_ = static_cast<char*>(std::malloc(ringBytes));
    if (start_ == nullptr) throw std::bad_alloc();
    end_ = start_ + ringBytes - kMarkerBytes;
    std::memcpy(end_, "AZAZ", kMarkerBytes);
    current_ = start_;
}

MessagePool::~MessagePool() {
    std::free(start_);
}

void* MessagePool::Alloc(size_t n) {
    std::lock_guard<std::mutex> lock(lock_);
    if (n > Usable()) return nullptr;
    // With 100 usable bytes and 90 taken, a request for 20 skips the last 10 and starts at offset
    // 0.
    if (n > static_cast<size_t>(end_ - current_)) current_ = start_;
    char* block = current_;
    current_ += n;
    std::memset(block, 0, n);
    return block;
}

}  // namespace orvo
