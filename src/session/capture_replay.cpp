/*
 * Feeds a capture file through master decoders that are never started here, and names and
 * summarises captures. ReplayCapture hands a ReplaySink to the capture reader, which calls it back
 * for each connection, chunk and connection end. The sink keeps one decoder per connection, made
 * from the first chunk that has data, and routes bytes by direction: received ones go to the
 * master as input, sent ones are logged and recorded so that answers can be matched. The time of
 * the current chunk is shared through an atomic that serves as the local time source during the
 * read.
 */
#include "session/capture_replay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "iec101/iec101_master_factory.h"
#include "iec101/iec101_thread_base.h"
#include "iec104/iec104_master_factory.h"
#include "iec104/iec104_thread.h"
#include "iec60870/ft12_codec.h"
#include "platform/local_time.h"
#include "runtime/frame_log.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

constexpr int kDrainEvery = 256;  // chunks

// Takes microseconds since the epoch. Sunday, 0 in tm_wday, becomes 7, so the week runs from
// Monday as 1. The milliseconds are cut, not rounded: a remainder of 123999 microseconds gives
// 123.
platform::LocalTimeValue LocalOf(int64_t usec) {
    const time_t seconds = static_cast<time_t>(usec / 1000000);
    tm t{};
    localtime_r(&seconds, &t);
    platform::LocalTimeValue v;
    v.year = static_cast<uint16_t>(t.tm_year + 1900);
    v.month = static_cast<uint16_t>(t.tm_mon + 1);
    v.day = static_cast<uint16_t>(t.tm_mday);
    v.dayOfWeek = static_cast<uint16_t>(t.tm_wday == 0 ? 7 : t.tm_wday);
    v.hour = static_cast<uint16_t>(t.tm_hour);
    v.minute = static_cast<uint16_t>(t.tm_min);
    v.second = static_cast<uint16_t>(t.tm_sec);
    v.millisecond = static_cast<uint16_t>((usec % 1000000) / 1000);
    return v;
}

// 101 when the first bytes are an FT1.2 frame start (fixed, single
// character, or a variable frame's doubled length), else 104.
Protocol ProtocolOf(const uint8_t* b, size_t size) {
    if (size >= 1 && (b[0] == ft12::START_FIXED || b[0] == ft12::SINGLE_CHAR))
        return Protocol::Iec101Unbalanced;
    // An IEC 104 frame opens with the same start octet, so the doubled length and the repeated
    // start have to decide. Fewer than four bytes cannot show them and count as 104. The balanced
    // variant is never returned; it has to be set in the options.
    if (size >= 4 && b[0] == ft12::START_VARIABLE && b[1] == b[2] && b[3] == ft12::START_VARIABLE) {
        return Protocol::Iec101Unbalanced;
    }
    return Protocol::Iec104;
}

// The FT1.2 frames of the master's side, each as a sent line: fixed frames
// are 4 octets plus the link address. Each whole frame also goes to `sent`.
class Ft12SentLines {
public:
    using Sent = std::function<void(const uint8_t*, size_t)>;
    // The sink is kept by reference and must outlive this object. With a link address of 2 octets
    // a fixed frame is 6 octets long.
    Ft12SentLines(const CRunSink& sink, int linkAddressLength, Sent sent)
        : sink_(sink), fixed_(4 + linkAddressLength), sent_(std::move(sent)) {}
    // Chunks need not end where frames do: the bytes are added to what the last call left over,
    // whole frames are taken off the front, and an unfinished tail stays for the next call.
    void Feed(const uint8_t* data, size_t size) {
        pending_.insert(pending_.end(), data, data + size);
        size_t at = 0;
        const uint8_t* b = pending_.data();
        const size_t have = pending_.size();
        while (at < have) {
            size_t length = 0;
            if (b[at] == ft12::SINGLE_CHAR) {
                length = 1;
            } else if (b[at] == ft12::START_FIXED) {
                length = static_cast<size_t>(fixed_);
            } else if (b[at] == ft12::START_VARIABLE) {
                // The length can be checked only with all four header octets present, so a shorter
                // tail waits for more data.
                if (at + 4 > have) break;
                // The length octet counts the user data only; two start octets, two length octets,
                // the checksum and the end octet make up the other 6. A length of 9 gives a frame
                // of 15 octets.
                if (b[at + 1] == b[at + 2] && b[at + 3] == ft12::START_VARIABLE)
                    length = b[at + 1] + 6u;
            }
            if (length == 0) {
                // Bytes that start no frame are shown as one line up to the next possible start
                // octet, but not passed to the callback. Searching from the following byte means
                // at least one is consumed, so the loop always advances.
                size_t next = at + 1;
                while (next < have && b[next] != ft12::START_FIXED &&
                       b[next] != ft12::START_VARIABLE && b[next] != ft12::SINGLE_CHAR)
                    ++next;
                sink_.PostFrameText(FrameLogLine(true, b + at, next - at), COLOR_BLUE);
                at = next;
                continue;
            }
            if (at + length > have) break;
            sink_.PostFrameText(FrameLogLine(true, b + at, length), COLOR_BLUE);
            if (sent_) sent_(b + at, length);
            at += length;
        }
        // Erased only after the loop, because b points into this buffer.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    }
    // After lost bytes the kept tail can no longer be completed, and joining it to later data
    // would give a false frame.
    void Gap() { pending_.clear(); }

private:
    const CRunSink& sink_;
    int fixed_;
    Sent sent_;
    std::vector<uint8_t> pending_;
};

// Options, root and drain are held by reference, so they must outlive the sink. Chunks of several
// connections may alternate; each finds its own decoder by connection id.
class ReplaySink : public capture::CaptureSink {
public:
    ReplaySink(const CaptureReplayOptions& options, const Json::Value& root,
               const std::function<void()>& drain)
        : options_(options),
          root_(root),
          drain_(drain),
          sink_(options.sink ? options.sink : CRunSink::Registered()) {}

    void OnConnection(const capture::ConnectionInfo& c) override {
        sink_->PostOutputText(c.Describe(), COLOR_BLUE);
        shownConnection_ = c.id;
    }

    void OnChunk(int id, const capture::CaptureChunk& chunk) override {
        Decoder& d = decoders_[id];
        if (id != shownConnection_) {
            // Connections that overlap in time: say whose bytes follow.
            sink_->PostOutputText("连接 " + std::to_string(id) + ":", COLOR_BLUE);
            shownConnection_ = id;
        }
        // Set before any decoding, so that the lines this chunk produces carry its time.
        now_.store(chunk.usec, std::memory_order_relaxed);
        // A chunk without data cannot tell the protocol, so creation waits for the first bytes. If
        // no master could be made, the next chunk with data tries again.
        if (!d.thread && chunk.size > 0) Create(d, chunk.data, chunk.size);
        if (chunk.gap > 0) {
            Gap(d, chunk.fromMaster, chunk.gap);
        } else if (d.iec104) {
            if (chunk.fromMaster) {
                d.iec104->FeedSent(chunk.data, chunk.size);
            } else {
                d.iec104->FeedReceived(chunk.data, chunk.size);
            }
        } else if (d.iec101) {
            if (chunk.fromMaster) {
                d.sent101->Feed(chunk.data, chunk.size);
            } else {
                // In pieces the receive buffer holds, as the serial port reads them.
                for (size_t at = 0; at < chunk.size; at += 1024) {
                    // A chunk of 2500 bytes goes in as 1024, 1024 and 452, each processed before
                    // the next is appended.
                    const size_t n = std::min<size_t>(1024, chunk.size - at);
                    d.iec101->AppendReceived(chunk.data + at, static_cast<int>(n));
                    d.iec101->ProcessReceived();
                }
            }
        }
        mostDecoders_ = std::max(mostDecoders_, decoders_.size());
        // The count runs over all connections together, so many small ones still cause a drain.
        if (++chunks_ % kDrainEvery == 0 && drain_) drain_();
    }

    // The connection's decoder (a master, its buffers) goes with it.
    void OnConnectionEnd(int id) override { decoders_.erase(id); }

    size_t MostDecoders() const { return mostDecoders_; }

    int64_t Now() const { return now_.load(std::memory_order_relaxed); }
    bool Stopped() const override { return options_.stop != nullptr && options_.stop->load(); }

private:
    // At most one of iec104 and iec101 is set, and both point into the object that thread owns.
    // sent101 is declared last and so destroyed first, because its callback holds the iec101
    // pointer.
    struct Decoder {
        std::unique_ptr<CThread> thread;
        CIec104Thread* iec104 = nullptr;
        CIec101ThreadBase* iec101 = nullptr;
        std::unique_ptr<Ft12SentLines> sent101;
    };

    void Create(Decoder& d, const uint8_t* data, size_t size) {
        const Protocol protocol = options_.protocol ? *options_.protocol : ProtocolOf(data, size);
        CreatedMaster created = protocol == Protocol::Iec104 ? CreateIec104Master(root_, sink_)
                                : protocol == Protocol::Iec101Balanced
                                    ? CreatePh101SlotMaster(root_, sink_)
                                    : CreateIec101SlotMaster(root_, sink_);
        if (!created.thread) return;
        d.thread = std::move(created.thread);
        if (protocol == Protocol::Iec104) {
            d.iec104 = dynamic_cast<CIec104Thread*>(d.thread.get());
            if (d.iec104) d.iec104->SetReplay();
        } else {
            d.iec101 = dynamic_cast<CIec101ThreadBase*>(d.thread.get());
            if (d.iec101) d.iec101->SetReplay();
            const Json::Value none;
            // A missing section, or a length that is not an integer, falls back to 2 octets.
            const Json::Value& p = root_.isObject() ? root_[DataKey(protocol)] : none;
            const int linkLength =
                p.isObject() && p["link_addr_len"].isInt() ? p["link_addr_len"].asInt() : 2;
            // The commands the capture sent, so that their answers are read as
            // a live run reads them.
            CIec101ThreadBase* master = d.iec101;
            d.sent101 = std::make_unique<Ft12SentLines>(
                *sink_, linkLength, [master](const uint8_t* frame, size_t size) {
                    if (master == nullptr) return;
                    master->RecordSentFrame(frame, static_cast<int>(size));
                });
        }
    }

    void Gap(Decoder& d, bool fromMaster, uint64_t size) {
        if (d.iec104) {
            d.iec104->FeedGap(fromMaster, size);
            return;
        }
        // Reached for 101, and also for a gap that comes before the connection has a decoder.
        sink_->PostFrameText("报文捕获缺失: " + std::string(fromMaster ? "发送" : "接收") +
                                 "方向 " + std::to_string(size) +
                                 " 字节未被捕获，从下一帧起继续解析",
                             COLOR_RED);
        // Each direction is reset on its own: lost received bytes reset the master's link, lost
        // sent bytes drop only the unfinished sent frame.
        if (d.iec101 && !fromMaster) {
            d.iec101->ResetLink();
        } else if (d.sent101) {
            d.sent101->Gap();
        }
    }

    const CaptureReplayOptions& options_;
    const Json::Value& root_;
    const std::function<void()>& drain_;
    // Declared before decoders_ and so destroyed after them, since their sent-line readers refer
    // to this sink.
    std::shared_ptr<CRunSink> sink_;
    std::map<int, Decoder> decoders_;
    int shownConnection_ = 0;
    uint64_t chunks_ = 0;
    size_t mostDecoders_ = 0;
    // Read by the time source, which any thread may call while a window reads it back.
    std::atomic<int64_t> now_{0};
};

}  // namespace

CaptureReplayResult ReplayCapture(const CaptureReplayOptions& options, const Json::Value& root,
                                  const std::function<void()>& drain) {
    capture::ReadOptions readOptions;
    // A given port replaces the default list instead of adding to it.
    if (options.port != 0) {
        readOptions.ports = {options.port};
    } else {
        // The device the parameter file names is read too, on whatever port it listens.
        const Json::Value& master = root.isObject() ? root["iec104_master"] : root;
        // If master is not an object, port merely refers to it again, and the isObject test below
        // rejects it. Only 1 to 65535 is accepted, and a port already in the list is not added
        // twice.
        const Json::Value& port = master.isObject() ? master["remote_port"] : master;
        if (master.isObject() && port.isIntegral() && port.asInt64() > 0 &&
            port.asInt64() < 65536) {
            const uint16_t p = static_cast<uint16_t>(port.asInt64());
            if (std::find(readOptions.ports.begin(), readOptions.ports.end(), p) ==
                readOptions.ports.end()) {
                readOptions.ports.push_back(p);
            }
        }
    }
    ReplaySink sink(options, root, drain);
    // The decoders' lines carry the time of the chunk they come from.
    platform::SetLocalTimeSource([&sink] { return LocalOf(sink.Now()); });
    CaptureReplayResult result;
    // Fills only the base part of the result; mostDecoders is set separately below.
    static_cast<capture::ReadResult&>(result) =
        capture::ReadCapture(options.path, readOptions, sink);
    // The time source refers to the local sink, so it has to be removed before this function
    // returns.
    platform::SetLocalTimeSource({});
    result.mostDecoders = sink.MostDecoders();
    // Covers the chunks since the last periodic drain: of 600 chunks, 256 and 512 triggered one,
    // and the last 88 are left for this call.
    if (drain) drain();
    return result;
}

bool AttachCapture(IOrvoMaster& master, std::shared_ptr<capture::CaptureWriter> writer) {
    // The writer is moved only inside the branch that matches, so a failed first cast leaves it
    // intact for the second.
    if (auto* m = dynamic_cast<CIec104Thread*>(&master)) {
        m->SetCapture(std::move(writer));
        return true;
    }
    if (auto* m = dynamic_cast<CIec101ThreadBase*>(&master)) {
        m->SetCapture(std::move(writer));
        return true;
    }
    return false;
}

std::string CaptureFileName(const std::string& folder, Protocol protocol, int64_t startUsec) {
    const char* name = protocol == Protocol::Iec104           ? "iec104"
                       : protocol == Protocol::Iec101Balanced ? "ph101"
                                                              : "iec101";
    const platform::LocalTimeValue t = LocalOf(startUsec);
    char stamp[64];
    // Local time down to the millisecond, zero-padded so that names of one protocol sort by their
    // time fields: 14:07:09.045 ends the stamp with 140709-045.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    std::string path = folder;
    // An empty folder gets no slash, which leaves a name relative to the working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name + "-" + stamp + ".pcap";
}

std::string CaptureReplaySummary(const capture::ReadResult& r) {
    std::string text = "报文捕获文件读取完毕: " + std::to_string(r.packets) + " 个报文, " +
                       std::to_string(r.connections) + " 个连接";
    // Packets and connections are always reported, even as 0; the two counts below appear only
    // when they are above 0.
    if (r.otherPackets > 0) {
        text += ", 其他报文 " + std::to_string(r.otherPackets) + " 个未解析";
    }
    if (r.retransmitted > 0) {
        text += ", 重传的 " + std::to_string(r.retransmitted) + " 字节已略去";
    }
    return text;
}

std::string CaptureNotFollowedText(const capture::ReadResult& r) {
    if (r.connectionsNotFollowed == 0) return {};
    return "同时打开的连接超过 " + std::to_string(capture::kMaxOpenConnections) + " 个，另有 " +
           std::to_string(r.connectionsNotFollowed) + " 个连接未解析";
}

}  // namespace orvo
