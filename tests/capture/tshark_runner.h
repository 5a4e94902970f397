// tshark over a capture file, for the tests that check what the files hold
// against an independent dissector: one line per packet with a payload.

#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvo::capture::test {

// tshark's output (stdout and stderr) and its exit status.
inline std::string Tshark(const std::string& arguments, int* status) {
    std::string out;
    FILE* pipe = popen(("tshark " + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

inline bool TsharkInstalled() {
    int status = 0;
    Tshark("--version", &status);
    return status == 0;
}

// The packets of `path` that carry a payload, each as "protocol column<TAB>type
// identifications". A packet tshark finds malformed, or with an error in its
// analysis, fails the calling test.
inline std::vector<std::string> TsharkPackets(const std::string& path, const std::string& options) {
    int status = 0;
    const std::string out =
        Tshark("-r " + path + " " + options +
                   " -Y 'tcp.len>0' -T fields -E separator=/t -e _ws.col.Protocol "
                   "-e iec60870_asdu.typeid -e _ws.malformed -e _ws.expert.severity",
               &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.rfind("Running as user", 0) == 0) continue;
        // Fields: protocol, type ids, malformed, expert severities (PI_ERROR = 8388608).
        EXPECT_EQ(line.find("Malformed"), std::string::npos) << line;
        EXPECT_EQ(line.find("8388608"), std::string::npos) << line;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        lines.push_back(line.substr(0, tab2));
    }
    return lines;
}

// The options that have tshark read a recorded 101 link with the shipped
// parameters' field sizes (link address, cause and common address of 2 octets).
inline const char* Tshark101Options() {
    return "-d tcp.port==2405,iec60870_101 -o iec60870_101.linkaddr_len:2 "
           "-o iec60870_101.cot_len:2 -o iec60870_101.asdu_addr_len:2";
}

}  // namespace orvo::capture::test
