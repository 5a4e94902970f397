// Captures the writer recorded, dissected by tshark: every frame of both
// protocols is taken for what it is, with its type identification, and none
// is malformed. tshark is part of the setup; without it the test fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_writer.h"
#include "capture_fixture.h"
#include "tshark_runner.h"

namespace orvo::capture::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Step {
    bool sent;
    Bytes bytes;
};

// Writes the steps as one connection and has tshark list the packets.
std::vector<std::string> Dissect(const std::vector<Step>& steps, const std::string& options,
                                 bool serial) {
    const std::string path = TempPath(serial ? "tshark101.pcap" : "tshark104.pcap");
    std::string error;
    auto writer = CaptureWriter::Open(path, &error);
    EXPECT_TRUE(writer) << error;
    if (!writer) return {};
    int64_t t = 1765800000000000;
    if (!serial) writer->Connected(Ep("127.0.0.1", 41000), Ep("127.0.0.1", 2404), t);
    for (const Step& s : steps) {
        if (s.sent) {
            writer->Sent(s.bytes.data(), s.bytes.size(), ++t);
        } else {
            writer->Received(s.bytes.data(), s.bytes.size(), ++t);
        }
    }
    writer->Finish();
    std::vector<std::string> lines = TsharkPackets(path, options);
    std::filesystem::remove(path);
    return lines;
}

TEST(TsharkDissection, RecordedFramesOfBothProtocolsAreWellFormed) {
    ASSERT_TRUE(TsharkInstalled()) << "tshark is missing: scripts/setup-deps.sh installs it";
    const Bytes split = {0x68, 0x12, 0x04, 0x00, 0x02, 0x00, 0x0D, 0x01, 0x14, 0x00,
                         0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00};
    const std::vector<Step> iec104 = {
        {true, {0x68, 0x04, 0x07, 0x00, 0x00, 0x00}},
        {false, {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00}},
        {true,
         {0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
          0x14}},
        {false,
         {0x68, 0x0E, 0x00, 0x00, 0x02, 0x00, 0x64, 0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
          0x14}},
        // Three single points in a sequence, then a float read in two pieces.
        {false,
         {0x68, 0x10, 0x02, 0x00, 0x02, 0x00, 0x01, 0x83, 0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
          0x01, 0x00, 0x01}},
        {false, Bytes(split.begin(), split.begin() + 7)},
        {false, Bytes(split.begin() + 7, split.end())},
        {true, {0x68, 0x04, 0x01, 0x00, 0x06, 0x00}},
        {true, {0x68, 0x04, 0x43, 0x00, 0x00, 0x00}},
        {false, {0x68, 0x04, 0x83, 0x00, 0x00, 0x00}},
    };
    const std::string apci = "IEC 60870-5-104\t", asdu = "IEC 60870-5 ASDU\t";
    EXPECT_EQ(Dissect(iec104, "", false),
              (std::vector<std::string>{apci, apci, asdu + "100", asdu + "100", asdu + "1",
                                        "TCP\t",  // the float's first piece
                                        asdu + "13", apci, apci, apci}));

    const std::vector<Step> iec101 = {
        {true, {0x10, 0x49, 0x01, 0x00, 0x4A, 0x16}},
        {false, {0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16}},
        {true,
         {0x68, 0x0C, 0x0C, 0x68, 0x73, 0x01, 0x00, 0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00,
          0x14, 0xF4, 0x16}},
        {false, {0xE5}},
    };
    // The shipped parameters' field sizes: link address, cause and common address of 2 octets.
    const std::string link = "IEC 60870-5-101\t";
    EXPECT_EQ(Dissect(iec101, Tshark101Options(), true),
              (std::vector<std::string>{link, link, asdu + "100", link}));
}

}  // namespace
}  // namespace orvo::capture::test
