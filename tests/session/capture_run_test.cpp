// A run recorded into a capture file and the file read back: the same frame
// lines and the same point tables, and tshark takes every recorded frame for
// what it is. Then what a capture read back does with holes and bad files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/capture_fixture.h"
#include "capture/tshark_runner.h"
#include "runtime/config_mgr.h"
#include "session/capture_replay.h"
#include "session/headless_run.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/temp_config.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary configuration of its own, whose folder also takes recordings and CSV
// files. A test writes the parameters first, then calls Run, which blocks until the run is over,
// and judges the Outcome.
class CaptureRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempConfig>();
        dir_ = temp_->Root();
        // The request is static and not tied to a run, so one left over from an earlier test would
        // otherwise carry into this one.
        CHeadlessRun::ClearStopRequest();
    }
    void TearDown() override { temp_.reset(); }
    void WriteParams(const std::string& json) { temp_->WriteParams(json); }
    struct Outcome {
        int status;
        std::string reason, out, csv;
    };
    Outcome Run(const HeadlessOptions& o) {
        std::ostringstream out;
        CHeadlessRun run(o, out);
        Outcome r;
        r.status = run.Run(r.reason);
        r.out = out.str();
        // The run object still exists here, so the CSV file has to be complete when Run returns,
        // not only when the object is destroyed. If no file was asked for or none was written, csv
        // stays empty.
        std::ifstream csv(o.pointsCsv);
        std::stringstream text;
        text << csv.rdbuf();
        r.csv = text.str();
        return r;
    }
    // The message view's frame lines (and the bytes discarded), without their times.
    static std::vector<std::string> FrameLines(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            // rfind with position 0 can only match at the start, so it works as a test for the
            // prefix.
            if (line.rfind("MSG ", 0) != 0) continue;
            if (line.find("发送>>") == std::string::npos &&
                line.find("接收>>") == std::string::npos &&
                line.find("丢弃") == std::string::npos) {
                continue;
            }
            // Cuts from the bracket through the blank after it, so "[time] text" becomes "text". A
            // replay prints at other moments than the live run, and the lines could not be
            // compared with the times left in. A line without such a pair of brackets is kept
            // whole.
            const size_t open = line.find('['), close = line.find("] ");
            if (open != std::string::npos && close != std::string::npos && open < close) {
                line.erase(open, close + 2 - open);
            }
            lines.push_back(line);
        }
        return lines;
    }
    // Held by pointer so that SetUp creates it and TearDown ends it around each test.
    std::unique_ptr<TempConfig> temp_;
    fs::path dir_;
};

// The type identification of each I-frame or variable frame among the lines,
// sorted: what tshark must find in the same capture.
std::vector<std::string> TypesOf(const std::vector<std::string>& lines, bool serial) {
    std::vector<std::string> types;
    for (const std::string& line : lines) {
        // The octets follow the direction mark as hex text; a line without the mark has none to
        // offer.
        const size_t at = line.find(">> ");
        if (at == std::string::npos) continue;
        std::istringstream hex(line.substr(at + 3));
        std::vector<int> b;
        for (std::string octet; hex >> octet;) b.push_back(std::stoi(octet, nullptr, 16));
        // A variable frame of IEC 101 starts 68 L L 68, then come control, two address octets and
        // the type at index 7. The second 68 tells it from other frames. In IEC 104 the type
        // follows six octets of header, at index 6, and only an I-frame has a first control octet
        // with its lowest bit clear: 68 0E 02 00 00 00 01 gives type 1, while 68 04 07 is passed
        // over.
        if (serial && b.size() > 8 && b[0] == 0x68 && b[3] == 0x68) {
            types.push_back(std::to_string(b[7]));  // after control and a 2-octet link address
        } else if (!serial && b.size() > 6 && b[0] == 0x68 && (b[2] & 1) == 0) {
            types.push_back(std::to_string(b[6]));
        }
    }
    // Sorted as text, so "100" comes before "13". That does no harm, as TsharkTypes sorts the same
    // way.
    std::sort(types.begin(), types.end());
    return types;
}

// Turns tshark's packet lines into a list comparable with that of TypesOf. Each line holds the
// protocol, a tab and the types separated by commas, so a packet with several ASDUs gives several
// entries.
std::vector<std::string> TsharkTypes(const std::vector<std::string>& packets) {
    std::vector<std::string> types;
    for (const std::string& p : packets) {
        const size_t tab = p.find('\t');
        std::istringstream ids(p.substr(tab + 1));
        for (std::string id; std::getline(ids, id, ',');) {
            // A packet without an ASDU has nothing after the tab.
            if (!id.empty()) types.push_back(id);
        }
    }
    std::sort(types.begin(), types.end());
    return types;
}

TEST_F(CaptureRunTest, ARecordedRunReadsBackToTheSameTablesAndFrameLines) {
    ASSERT_TRUE(capture::test::TsharkInstalled())
        << "tshark is missing: scripts/setup-deps.sh installs it";
    // Each case is run live against a simulated device and then replayed from its file. Only the
    // balanced case marks the protocol as given for the replay; the others leave protocolGiven
    // off.
    const struct {
        const char* name;
        Protocol protocol;
        bool split;    // the device writes its frames in pieces
        bool garbage;  // and noise between them (101)
        bool tellProtocol;
    } cases[] = {
        {"104", Protocol::Iec104, false, false, false},
        {"104 in pieces", Protocol::Iec104, true, false, false},
        {"unbalanced 101 in pieces with noise", Protocol::Iec101Unbalanced, true, true, false},
        {"balanced 101", Protocol::Iec101Balanced, false, false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Only the one that fits the protocol is created, so both are tested for null before they
        // are stopped.
        std::unique_ptr<sim::CIec104Outstation> station104;
        std::unique_ptr<sim::CIec101Outstation> station101;
        uint16_t port = 0;
        if (tc.protocol == Protocol::Iec104) {
            sim::Iec104OutstationConfig c;
            c.points = sim::DefaultPointSet(3);
            c.splitWrites = tc.split ? 5 : 0;
            station104 = std::make_unique<sim::CIec104Outstation>(c);
            ASSERT_TRUE(station104->Start());
            // Read after the start and used three times: in the master's parameters, for the
            // replay and for tshark.
            port = station104->Port();
            WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                        std::to_string(port) + "}}");
        } else {
            sim::Iec101SimOptions o;
            o.balanced = tc.protocol == Protocol::Iec101Balanced;
            // The link lies in the test's folder and is the device name the master is given below.
            o.ptyLink = (dir_ / "link").string();
            const uint8_t sp = iec60870::M_SP_NA_1, fl = iec60870::M_ME_NC_1;
            o.points = {{sp, 1, 1},         {sp, 2, 0},         {sp, 3, 1}, {sp, 4, 1},
                        {sp, 5, 0},         {sp, 6, 1},         {sp, 7, 0}, {sp, 8, 1},
                        {fl, 0x4001, 12.5}, {fl, 0x4002, -3.25}};
            station101 = std::make_unique<sim::CIec101Outstation>(o);
            std::string error;
            ASSERT_TRUE(station101->Open(error)) << error;
            // Pieces and noise are switched on before the start, so they apply from the first
            // frame.
            station101->Update([&](sim::Iec101SimOptions& u) {
                u.splitFrames = tc.split;
                u.garbage = tc.garbage;
            });
            ASSERT_TRUE(station101->Start());
            WriteParams(std::string(o.balanced ? R"({"ph101_master")" : R"({"iec101_master")") +
                        R"(: {"device": ")" + o.ptyLink + R"("}})");
        }
        HeadlessOptions live;
        live.protocol = tc.protocol;
        // Real time: connecting, the interrogation and all its answers have to fit into these
        // three seconds.
        live.seconds = 3;
        live.parse = true;
        HeadlessAction gi;
        std::string error;
        ASSERT_TRUE(ParseHeadlessAction("gi", gi, error));
        live.actions = {gi};
        live.capture = (dir_ / "run.pcap").string();
        live.pointsCsv = (dir_ / "live.csv").string();
        const Outcome recorded = Run(live);
        // The device is gone before the replay starts, so whatever the replay shows can only come
        // from the file.
        if (station104) station104->Stop();
        if (station101) station101->Stop();
        ASSERT_EQ(recorded.status, CHeadlessRun::kExitOk) << recorded.reason << recorded.out;

        HeadlessOptions replay;
        replay.readCapture = live.capture;
        // Stays 0 for the serial cases, which have no port.
        replay.capturePort = port;
        replay.protocol = tc.protocol;
        replay.protocolGiven = tc.tellProtocol;
        replay.parse = true;
        replay.pointsCsv = (dir_ / "replay.csv").string();
        const Outcome read = Run(replay);
        ASSERT_EQ(read.status, CHeadlessRun::kExitOk) << read.reason << read.out;

        const std::vector<std::string> frames = FrameLines(recorded.out);
        // The same lines in the same order, in both directions.
        EXPECT_EQ(FrameLines(read.out), frames);
        // What the device sent is told as the run told it; what the master
        // would do next is not (nothing is sent).
        EXPECT_NE(read.out.find("总召结束"), std::string::npos) << read.out;
        // Inside this loop the name live means the text sought; after it, live is the options of
        // the recorded run again.
        for (const char* live : {"秒后发送电能召唤", "首次总招", "下发电能召唤"}) {
            EXPECT_EQ(read.out.find(live), std::string::npos) << live << "\n" << read.out;
        }
        // Compared as whole text, so values, their order and each further column must agree.
        EXPECT_EQ(read.csv, recorded.csv);
        // The interrogation's answers are in both: every single point and more.
        EXPECT_GT(std::count(recorded.csv.begin(), recorded.csv.end(), '\n'), 9) << recorded.csv;

        // tshark finds the same ASDUs in the recording, and nothing malformed.
        const bool serial = IsIec101(tc.protocol);
        // The simulated device does not listen on the standard port, so tshark has to be told to
        // decode this port as IEC 104.
        const std::string options = serial
                                        ? capture::test::Tshark101Options()
                                        : "-d tcp.port==" + std::to_string(port) + ",iec60870_104";
        const std::vector<std::string> packets =
            capture::test::TsharkPackets(live.capture, options);
        // Past noise on the line the dissector does not find its way back.
        if (!tc.garbage) {
            // Compared as sorted lists, because one packet may carry several frames or only a
            // piece of one.
            EXPECT_EQ(TsharkTypes(packets), TypesOf(frames, serial));
            // Segments that carry no complete frame, such as those of the handshake, are listed as
            // plain TCP.
            for (const std::string& p : packets) {
                EXPECT_TRUE(p.rfind(serial ? "IEC 60870-5" : "IEC 60870-5", 0) == 0 ||
                            p.rfind("TCP\t", 0) == 0)
                    << p;
            }
        }
        // Each case records to the same path, so the next one must not find this file.
        fs::remove(live.capture);
    }
}

TEST_F(CaptureRunTest, AnUnwritableCaptureIsOneRedLineAndTheRunGoesOn) {
    sim::Iec104OutstationConfig c;
    c.points = sim::DefaultPointSet(1);
    sim::CIec104Outstation station(c);
    ASSERT_TRUE(station.Start());
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                std::to_string(station.Port()) + "}}");
    HeadlessOptions o;
    o.seconds = 1;
    // The folder is not there, so the file cannot be created.
    o.capture = (dir_ / "no-such-folder" / "run.pcap").string();
    o.pointsCsv = (dir_ / "points.csv").string();
    const Outcome r = Run(o);
    station.Stop();
    // Failing to record is not a failure of the run: the status stays good, and frames still
    // arrive, as the last check shows.
    EXPECT_EQ(r.status, CHeadlessRun::kExitOk) << r.reason;
    EXPECT_NE(r.out.find("OUT red 无法创建报文捕获文件 " + o.capture), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("接收>>"), std::string::npos);
}

TEST_F(CaptureRunTest, AHoleIsARedLineAndDecodingResumesAtTheNextFrame) {
    using capture::test::Ep;
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})");
    // No capturePort is set in this test; the device uses 2404, the registered port of IEC 104.
    const capture::Endpoint m = Ep("192.0.2.10", 50000), d = Ep("192.0.2.20", 2404);
    // Single point 1 on, then single point 2 on; the first frame's middle is missing.
    const std::vector<uint8_t> first = {0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                                        0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01};
    // Both frames are 16 octets: the start, the length 0E and the 14 octets it counts. The 02 is
    // send number 1, shifted left by one, so the numbering itself continues without a gap.
    const std::vector<uint8_t> second = {0x68, 0x0E, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01,
                                         0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01};
    capture::test::CaptureBuilder c;
    // Add takes the sequence and acknowledgement numbers before the flags. A SYN uses up one
    // number, so the data begins at 101 for the master and at 501 for the device.
    c.Add(m, d, 100, 0, capture::kTcpSyn, {});
    c.Add(d, m, 500, 101, capture::kTcpSyn | capture::kTcpAck, {});
    c.Add(d, m, 501, 101, capture::kTcpAck, {first.begin(), first.begin() + 4});
    // Octets 0 to 3 fill 501 to 504 and this part begins at 511, so 505 to 510 are absent: the 6
    // bytes named in the expected message.
    c.Add(d, m, 501 + 10, 101, capture::kTcpAck, {first.begin() + 10, first.end()});
    c.Add(d, m, 501 + 16, 101, capture::kTcpAck, second);
    // Acknowledges 533, the end of both frames. The master therefore did receive the absent bytes;
    // only the recording lacks them, and no repeat is to be waited for.
    c.Add(m, d, 101, 501 + 32, capture::kTcpAck, {});
    HeadlessOptions o;
    o.readCapture = c.Write("hole.pcap");
    o.protocolGiven = false;
    o.parse = true;
    o.pointsCsv = (dir_ / "points.csv").string();
    const Outcome r = Run(o);
    // Removed ahead of the checks, so the file goes even when one of them fails.
    fs::remove(o.readCapture);
    EXPECT_EQ(r.status, CHeadlessRun::kExitOk) << r.reason;
    EXPECT_NE(r.out.find("MSG red 报文捕获缺失: 接收方向 6 字节未被捕获，从下一帧起继续解析"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("接收>> 68 0E 02 00 00 00 01 01 03 00 01 00 02 00 00 01"),
              std::string::npos)
        << r.out;
    // Only the whole frame's point reached the table.
    EXPECT_NE(r.csv.find("\n0,1,1,"), std::string::npos) << r.csv;
    // The table numbers these points from 0: object address 2 is the row 0,1 and the damaged
    // frame's address 1 would have been 0,0.
    EXPECT_EQ(r.csv.find("\n0,0,"), std::string::npos) << r.csv;
}

// A device that reconnected thousands of times: each connection's decoder
// goes when the connection ends, so memory does not grow with the file.
TEST_F(CaptureRunTest, EachConnectionsDecoderGoesWhenItEnds) {
    using capture::test::Ep;
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})");
    const capture::Endpoint d = Ep("127.0.0.1", 2404);
    // A U-frame, STARTDT act, from the master. It has no ASDU.
    const std::vector<uint8_t> startDt = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> point = {0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                                        0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01};
    constexpr int kConnections = 500;
    capture::test::CaptureBuilder c;
    for (int i = 0; i < kConnections; ++i) {
        // A port of its own makes each round a separate connection, from 41000 to 41499.
        const capture::Endpoint m = Ep("127.0.0.1", static_cast<uint16_t>(41000 + i));
        c.Add(m, d, 100, 0, capture::kTcpSyn, {});
        c.Add(d, m, 500, 101, capture::kTcpSyn | capture::kTcpAck, {});
        // The numbers follow the data: 101 plus 6 octets gives 107, and 501 plus 16 gives 517. The
        // master's FIN uses one more, hence the 108 at the end.
        c.Add(m, d, 101, 501, capture::kTcpPsh | capture::kTcpAck, startDt);
        c.Add(d, m, 501, 107, capture::kTcpPsh | capture::kTcpAck, point);
        c.Add(m, d, 107, 517, capture::kTcpFin | capture::kTcpAck, {});
        // No acknowledgement of this FIN follows, so a connection has to count as ended once both
        // sides have sent theirs.
        c.Add(d, m, 517, 108, capture::kTcpFin | capture::kTcpAck, {});
    }
    CaptureReplayOptions options;
    options.path = c.Write("reconnects.pcap");
    // Called directly and not through a headless run, because the counts checked below are in its
    // result.
    const CaptureReplayResult result = ReplayCapture(options, Json::Value(), {});
    fs::remove(options.path);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.connections, kConnections);
    // The 500 connections come one after another, so the highest number open together is 1, and no
    // decoder may outlast its connection.
    EXPECT_EQ(result.mostOpen, 1u);
    EXPECT_EQ(result.mostDecoders, 1u);
}

// Connections beyond what is followed at once are never left out without a word.
TEST_F(CaptureRunTest, ConnectionsNotFollowedAreARedLine) {
    using capture::test::Ep;
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})");
    const capture::Endpoint d = Ep("127.0.0.1", 2404);
    // Two more than the limit, which is the number the message must report as left out.
    const size_t total = capture::kMaxOpenConnections + 2;
    capture::test::CaptureBuilder c;
    for (size_t i = 0; i < total; ++i) {
        const capture::Endpoint m = Ep("127.0.0.1", static_cast<uint16_t>(30000 + i));
        // No connection is ever closed, so all of them are open together and the limit is passed.
        c.Add(m, d, 100, 0, capture::kTcpSyn, {});
        // One number after the SYN, and a complete STARTDT frame, so each connection carries data
        // that is recognisable as IEC 104.
        c.Add(m, d, 101, 0, capture::kTcpPsh | capture::kTcpAck, {0x68, 0x04, 0x07, 0, 0, 0});
    }
    HeadlessOptions o;
    o.readCapture = c.Write("crowd.pcap");
    o.protocolGiven = false;
    const Outcome r = Run(o);
    fs::remove(o.readCapture);
    EXPECT_EQ(r.status, CHeadlessRun::kExitOk) << r.reason;
    // The text names the limit as 1024, so it has to change together with kMaxOpenConnections. A
    // failure prints just the last 2000 bytes, since the output may be long.
    EXPECT_NE(r.out.find("OUT red 同时打开的连接超过 1024 个，另有 2 个连接未解析"),
              std::string::npos)
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
}

TEST_F(CaptureRunTest, AFileThatIsNoCaptureFailsWithItsReason) {
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2404}})");
    const std::string path = (dir_ / "notes.txt").string();
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the run opens it.
    std::ofstream(path) << "not a capture\n";
    HeadlessOptions o;
    o.readCapture = path;
    o.protocolGiven = false;
    const Outcome r = Run(o);
    // Unlike a recording that cannot be written, a capture that cannot be read ends the run as
    // failed. The cause is given twice, in the reason handed back and as a red line in the output.
    EXPECT_EQ(r.status, CHeadlessRun::kExitFailed);
    EXPECT_NE(r.reason.find("无法打开报文捕获文件 " + path), std::string::npos) << r.reason;
    EXPECT_NE(r.out.find("OUT red 无法打开报文捕获文件"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orvo::test
