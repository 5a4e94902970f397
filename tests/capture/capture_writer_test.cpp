// The capture writer: what a master sent and read comes back from the file
// byte for byte, with its times, on the connection it travelled; full queues,
// full disks and unwritable folders are said, once, and the run goes on.

#include "capture/capture_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/capture_reader.h"
#include "capture_fixture.h"
#include "support/wait.h"

namespace orvo::capture::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses the same format as the text in Collected, so expected and delivered content compare as
// strings.
std::string Hex(const Bytes& b) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        if (!s.empty()) s += ' ';
        s += kHex[v >> 4];
        s += kHex[v & 0x0F];
    }
    return s;
}

// Leaves the file in place, so the calling test removes it. It reads with default options, which
// means the writer's files must be understood without hints.
Collected ReadBack(const std::string& path, ReadResult* result = nullptr) {
    Collected sink;
    ReadResult r = ReadCapture(path, {}, sink);
    EXPECT_TRUE(r.ok) << r.error;
    if (result) *result = r;
    return sink;
}

TEST(CaptureWriter, RecordsEachConnectionAsItsOwnTcpStream) {
    const Bytes startDt = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
    const Bytes head = {0x68, 0x0E, 0x00, 0x00};  // a frame read in two pieces
    const Bytes tail = {0x02, 0x00, 0x64, 0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};
    // Octets that form no valid frame are recorded like the rest: the capture holds what was read,
    // not what could be parsed.
    const Bytes garbage = {0x55, 0xAA};
    Bytes large(70000);  // more than one IP packet holds
    // The pattern runs through all 256 values before it repeats, so a wrongly placed piece is
    // likely to show and a lost one shortens the text.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    for (bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
        const Endpoint m1 = v6 ? Ep("::1", 41000) : Ep("127.0.0.1", 41000);
        const Endpoint m2 = v6 ? Ep("::1", 41001) : Ep("127.0.0.1", 41001);
        const Endpoint d = v6 ? Ep("::1", 2404) : Ep("127.0.0.1", 2404);
        const std::string path = TempPath("writer.pcap");
        std::string error;
        auto writer = CaptureWriter::Open(path, &error);
        ASSERT_TRUE(writer) << error;
        // The time has a sub-second part, so a writer that kept whole seconds would fail the
        // comparison of times.
        const int64_t t = 1765800000123456;
        writer->Connected(m1, d, t);
        writer->Sent(startDt.data(), startDt.size(), t + 1);
        writer->Received(head.data(), head.size(), t + 2);
        // Two Received calls must come back as two chunks with their own times, although together
        // they make one frame.
        writer->Received(tail.data(), tail.size(), t + 3);
        writer->Received(garbage.data(), garbage.size(), t + 4);
        writer->Closed(t + 5);
        writer->Connected(m2, d, t + 6);  // the reconnect
        // One call, but more than a single IP packet can carry, so the writer has to split it.
        // That is why the check below compares the joined stream and not the chunks.
        writer->Sent(large.data(), large.size(), t + 7);
        writer->Finish();  // closes the second stream itself
        EXPECT_TRUE(writer->TakeReports().empty());
        EXPECT_EQ(writer->BytesNotRecorded(), 0u);

        ReadResult result;
        const Collected got = ReadBack(path, &result);
        ASSERT_EQ(got.connections.size(), 2u);
        const auto& first = got.connections[0];
        EXPECT_EQ(first.info.master, m1);
        EXPECT_EQ(first.info.device, d);
        EXPECT_EQ(first.info.how, MasterSide::Syn);
        EXPECT_EQ(first.chunks, (std::vector<std::string>{"M:" + Hex(startDt), "D:" + Hex(head),
                                                          "D:" + Hex(tail), "D:" + Hex(garbage)}));
        EXPECT_EQ(first.times, (std::vector<int64_t>{t + 1, t + 2, t + 3, t + 4}));
        const auto& second = got.connections[1];
        EXPECT_EQ(second.info.master, m2);
        EXPECT_EQ(second.Stream(true), Hex(large));  // in order, no gap
        // The pieces of the large send follow each other without overlap; otherwise the reader
        // would count repeated octets.
        EXPECT_EQ(result.retransmitted, 0u);
        std::filesystem::remove(path);
    }
}

TEST(CaptureWriter, SerialChunksTravelOnThePseudoConnection) {
    const std::string path = TempPath("serial.pcap");
    std::string error;
    auto writer = CaptureWriter::Open(path, &error);
    ASSERT_TRUE(writer) << error;
    const Bytes request = {0x10, 0x49, 0x01, 0x00, 0x4A, 0x16};
    const Bytes ack = {0xE5};
    // There was no Connected call, as a serial line has no endpoints. The writer has to supply a
    // connection itself before it can record these octets.
    writer->Sent(request.data(), request.size(), 1000);
    writer->Received(ack.data(), ack.size(), 2000);
    writer->Finish();
    const Collected got = ReadBack(path);
    ASSERT_EQ(got.connections.size(), 1u);
    // Both ends have the same port, so the address is what separates the master from the device.
    EXPECT_EQ(got.connections[0].info.master.Text(), "127.0.0.1:2405");
    EXPECT_EQ(got.connections[0].info.device.Text(), "127.0.0.2:2405");
    EXPECT_EQ(got.connections[0].chunks,
              (std::vector<std::string>{"M:" + Hex(request), "D:" + Hex(ack)}));
    std::filesystem::remove(path);
}

TEST(CaptureWriter, BytesThatFindTheQueueFullAreCountedAndLeaveAGap) {
    // Reports taken by the run, or handed to a sink as they happen (the window's way).
    for (bool sink : {false, true}) {
        SCOPED_TRACE(sink ? "sink" : "taken");
        const std::string path = TempPath("full-queue.pcap");
        std::string error;
        auto writer = CaptureWriter::Open(path, &error, 0);  // no room: every byte finds it full
        ASSERT_TRUE(writer) << error;
        std::vector<std::string> sunk;
        if (sink) writer->SetReportSink([&sunk](const std::string& text) { sunk.push_back(text); });
        // The sizes differ so that each sum identifies its direction: 10 + 5 = 15 sent, 20
        // received, 35 in total.
        const Bytes ten(10, 0x11), twenty(20, 0x22), five(5, 0x33);
        // Opening and closing are recorded even with no room for data, which is why the file still
        // shows one connection.
        writer->Connected(Ep("127.0.0.1", 41000), Ep("127.0.0.1", 2404), 1);
        writer->Sent(ten.data(), ten.size(), 2);
        writer->Received(twenty.data(), twenty.size(), 3);
        writer->Sent(five.data(), five.size(), 4);
        writer->Closed(5);
        writer->Finish();
        EXPECT_EQ(writer->BytesNotRecorded(), 35u);
        // Three losses make one message with the total, not one message each.
        const std::vector<std::string> expected = {"报文捕获队列已满，35 字节未记录"};
        EXPECT_EQ(sink ? sunk : writer->TakeReports(), expected);
        // With a sink, this shows that the report was not kept as well; without one, that taking
        // the reports empties the list.
        EXPECT_TRUE(writer->TakeReports().empty());
        const Collected got = ReadBack(path);
        ASSERT_EQ(got.connections.size(), 1u);
        // The stream's numbering moves on past unrecorded octets, so the reader sees them as
        // missing. The two losses in this direction touch and appear as one gap.
        EXPECT_EQ(got.connections[0].Stream(true), "<gap 15>");
        EXPECT_EQ(got.connections[0].Stream(false), "<gap 20>");
        std::filesystem::remove(path);
    }
}

TEST(CaptureWriter, AnUnwritableFolderOrAFullDiskIsSaidOnce) {
    std::string error;
    const std::string missing = TempPath("no-such-folder") + "/run.pcap";
    EXPECT_FALSE(CaptureWriter::Open(missing, &error));
    EXPECT_NE(error.find("无法创建报文捕获文件 " + missing), std::string::npos) << error;

    // A disk that fills up: the file may grow to 10,000 bytes, no further.
    const std::string path = TempPath("full-disk.pcap");
    auto writer = CaptureWriter::Open(path, &error);
    ASSERT_TRUE(writer) << error;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the writer can report.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and leaves the hard one, so the process may raise it again afterwards.
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Bytes frame(4000, 0x68);
    // 50 frames of 4000 octets are 200,000, twenty times the limit, so writing fails long before
    // the last frame.
    for (int i = 0; i < 50; ++i) writer->Received(frame.data(), frame.size(), i);
    // Must come before the limit is restored, or data still waiting could be written successfully.
    writer->Finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    const std::vector<std::string> reports = writer->TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("报文捕获文件写入失败 (" + path + ")"), std::string::npos)
        << reports[0];
    EXPECT_TRUE(writer->TakeReports().empty());
    std::filesystem::remove(path);
}

// A TLS run's capture holds the decrypted APDUs: no one but the owner reads it,
// whatever the umask, a new file or one replaced.
TEST(CaptureWriter, TheFileIsTheOwnersAlone) {
    const std::string path = TempPath("private.pcap");
    std::ofstream(path) << "old";
    // Opens the old file to everyone. A writer that just truncated it would keep these
    // permissions.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    const std::string fresh = TempPath("private-new.pcap");
    // A umask of 0 removes no permission bits, so the result depends on the mode the writer asks
    // for. It applies to the whole process and is put back right after the two Open calls.
    const mode_t savedMask = ::umask(0);
    std::string error;
    auto replaced = CaptureWriter::Open(path, &error);
    auto created = CaptureWriter::Open(fresh, &error);
    ::umask(savedMask);
    ASSERT_TRUE(replaced && created) << error;
    for (const std::string& p : {path, fresh}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so they must be clear
        // too. The check runs before Finish, while both files are still open for writing.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
    }
    replaced->Finish();
    created->Finish();
    std::filesystem::remove(path);
    std::filesystem::remove(fresh);
}

TEST(CaptureWriter, WhatWasRecordedReachesTheFileWhileTheRunGoesOn) {
    const std::string path = TempPath("live.pcap");
    std::string error;
    auto writer = CaptureWriter::Open(path, &error);
    ASSERT_TRUE(writer) << error;
    const Bytes startDt = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
    writer->Connected(Ep("127.0.0.1", 41000), Ep("127.0.0.1", 2404), 1);
    writer->Sent(startDt.data(), startDt.size(), 2);
    // No Finish: the writer flushes by itself. Bounded wait for the frame.
    std::string seen;
    EXPECT_TRUE(orvo::test::WaitUntil([&] {
        // Each attempt reads the file from its start, so it needs a fresh sink.
        Collected sink;
        // The result is ignored on purpose: a file caught in mid-write can end inside a packet and
        // give an error, and the next attempt reads it again.
        ReadCapture(path, {}, sink);
        // The handshake can reach the file before the data, so a connection with an empty stream
        // means waiting longer.
        if (!sink.connections.empty()) seen = sink.connections[0].Stream(true);
        return !seen.empty();
    }));
    EXPECT_EQ(seen, Hex(startDt));
    writer->Finish();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace orvo::capture::test
