#pragma once
// A capture read back as a run would have seen it: each connection's bytes go
// through the same master decoder a live run uses (not started: nothing is
// sent anywhere), so that the message view, the parse lines and the point
// tables fill as they did, with the capture's times in the frame lines.

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_reader.h"
#include "capture/capture_writer.h"
#include "runtime/orvo_master.h"
#include "runtime/protocol.h"
#include "runtime/run_sink.h"

namespace orvo {

struct CaptureReplayOptions {
    std::string path;
    // 0: the ports 2404 and 2405, and the 104 master's remote_port of `root`.
    uint16_t port = 0;
    std::optional<Protocol> protocol;  // none: told by the first bytes
    // Set by another thread: the reading ends before the next packet.
    const std::atomic<bool>* stop = nullptr;
    // Where the lines and points go; null: the registered views.
    std::shared_ptr<CRunSink> sink;
};

struct CaptureReplayResult : capture::ReadResult {
    // Decoders (one per connection, freed when it ends) held at once, at the most.
    size_t mostDecoders = 0;
};

// Posts every line to the options' sink. `drain` runs every so many
// chunks and at the end, so that a reader of the windows keeps up and memory
// stays bounded. `root` is the parameter file's (bases and field sizes).
CaptureReplayResult ReplayCapture(const CaptureReplayOptions& options, const Json::Value& root,
                                  const std::function<void()>& drain);

// A run's recording: every byte the master sends and reads also goes to
// `writer`. Before the master starts; false for a master that cannot record.
bool AttachCapture(IOrvoMaster& master, std::shared_ptr<capture::CaptureWriter> writer);

// The file a run records into when the tool setting asks for one: the
// protocol and the start time in its name, in `folder`.
std::string CaptureFileName(const std::string& folder, Protocol protocol, int64_t startUsec);

// The lines that end a replay: counts, and what was not decoded.
std::string CaptureReplaySummary(const capture::ReadResult& result);
// The red line for the connections not followed because too many were open
// at once; empty when every connection was read.
std::string CaptureNotFollowedText(const capture::ReadResult& result);

}  // namespace orvo
