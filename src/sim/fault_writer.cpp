/*
 * Queues a simulated device's outgoing bytes and adds the configured faults to them: noise, split
 * frames and a timed close. Bytes in ready_ can be written now, while pieces_ holds parts that
 * Turn releases one per call. The caller reports progress through Written, which frees what has
 * gone out.
 */
#include "sim/fault_writer.h"

#include <algorithm>
#include <utility>

namespace orvo::sim {

namespace {

// Written bytes are dropped from the front of the ready buffer once this many
// have piled up, so a long flood does not move the rest at every write.
constexpr size_t kCompactAt = 256 * 1024;

}  // namespace

CSimFaultWriter::CSimFaultWriter(const SimFaults& faults, SimNoise noise)
    : faults_(faults), noise_(std::move(noise)), clock_(&platform::SystemClock::Instance()) {
    Restart();
}

// Restamps both times because ticks of two clocks cannot be compared. The clock is kept as a plain
// pointer, so it must outlive its use here.
void CSimFaultWriter::SetClock(const platform::Clock* clock) {
    clock_ = clock;
    openedAt_ = lastNoiseAt_ = clock_->Ticks();
}

void CSimFaultWriter::Restart() {
    ready_.clear();
    readyPos_ = 0;
    pieces_.clear();
    piecesBytes_ = 0;
    openedAt_ = lastNoiseAt_ = clock_->Ticks();
}

// Once a piece waits, later bytes line up behind it; going straight to ready_ would let them
// overtake.
void CSimFaultWriter::Queue(Bytes piece) {
    if (pieces_.empty()) {
        ready_.insert(ready_.end(), piece.begin(), piece.end());
    } else {
        piecesBytes_ += piece.size();
        pieces_.push_back(std::move(piece));
    }
}

void CSimFaultWriter::Send(const Bytes& frame) {
    if (faults_.garbage && !noise_.beforeFrames.empty()) {
        lcg_ = lcg_ * 1103515245u + 12345u;
        // Gives a prefix of 1 to size bytes: with 4 noise bytes and a shifted value of 10, n is 1
        // + 10 % 4 = 3.
        const size_t n = 1 + (lcg_ >> 16) % noise_.beforeFrames.size();
        Queue(Bytes(noise_.beforeFrames.begin(),
                    noise_.beforeFrames.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    size_t piece = frame.size();
    // Halves round up, so 15 bytes go as 8 and 7; a splitWrites of 5 lowers the piece to 5, giving
    // three parts.
    if (faults_.splitFrames) piece = (frame.size() + 1) / 2;
    if (faults_.splitWrites > 0 && faults_.splitWrites < piece) piece = faults_.splitWrites;
    if (piece == 0) piece = frame.size();
    if (piece >= frame.size()) {
        Queue(frame);
        return;
    }
    // Taken before the loop, which itself fills pieces_.
    const bool waiting = !pieces_.empty();
    for (size_t at = 0; at < frame.size(); at += piece) {
        Bytes part(frame.begin() + static_cast<std::ptrdiff_t>(at),
                   frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + piece)));
        if (at == 0 && !waiting) {
            ready_.insert(ready_.end(), part.begin(), part.end());
        } else {
            piecesBytes_ += part.size();
            pieces_.push_back(std::move(part));
        }
    }
}

void CSimFaultWriter::SendRaw(const uint8_t* data, size_t size) {
    Queue(Bytes(data, data + size));
}

void CSimFaultWriter::Turn() {
    if (!pieces_.empty()) {
        piecesBytes_ -= pieces_.front().size();
        ready_.insert(ready_.end(), pieces_.front().begin(), pieces_.front().end());
        pieces_.pop_front();
    }
    const uint32_t now = clock_->Ticks();
    if (faults_.garbageEverySeconds > 0 &&
        platform::TicksSince(now, lastNoiseAt_) >= faults_.garbageEverySeconds * 1000u) {
        // Set to now rather than advanced by one period, so a late turn sends one burst, not
        // several.
        lastNoiseAt_ = now;
        SendRaw(noise_.periodic);
    }
}

void CSimFaultWriter::Written(size_t count) {
    readyPos_ += std::min(count, ReadySize());
    if (readyPos_ == ready_.size()) {
        ready_.clear();
        readyPos_ = 0;
    } else if (readyPos_ > kCompactAt) {
        // Moves readyPos_ back to 0 together with the erase, since it indexes into ready_.
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(readyPos_));
        readyPos_ = 0;
    }
}

size_t CSimFaultWriter::Queued() const {
    return ReadySize() + piecesBytes_;
}

bool CSimFaultWriter::CloseDue() const {
    return faults_.closeAfterSeconds > 0 &&
           platform::TicksSince(clock_->Ticks(), openedAt_) >= faults_.closeAfterSeconds * 1000u;
}

}  // namespace orvo::sim
