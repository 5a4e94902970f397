// The station responder's reply table: each request type under each reply
// policy, with the causes the standard allows, as the answers' exact bytes.

#include "sim/station_responder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::sim {
namespace {

constexpr SimAsduFormat k104{2, 2, 3};

// An answer as the test states it: the cause octet of an ASDU, or where the
// interrogated objects (-20) or totals (-37) go.
std::vector<int> Shape(const std::vector<SimAnswer>& answers) {
    std::vector<int> out;
    for (const SimAnswer& a : answers) {
        if (a.kind == SimAnswer::InterrogatedObjects)
            out.push_back(-20);
        else if (a.kind == SimAnswer::InterrogatedTotals)
            out.push_back(-37);
        else
            out.push_back(a.asdu.at(2));
    }
    return out;
}

Bytes Request(uint8_t ti, uint8_t cot, const Bytes& object) {
    Bytes asdu{ti, 1, cot, 0x05, 0x01, 0x00};  // originator 5, common address 1
    asdu.insert(asdu.end(), object.begin(), object.end());
    return asdu;
}

SimReplyPolicy All(SimReply reply) {
    return {reply, reply, reply, reply};
}

struct Case {
    std::string name;
    Bytes request;
    SimReplyPolicy policy;
    std::vector<int> answers;
};

TEST(StationResponder, AnswersEachRequestAsTheTableAndPolicySay) {
    const Bytes qoi = {0, 0, 0, 20};
    const Bytes qcc = {0, 0, 0, 5};
    const Bytes time = {0, 0, 0, 0x10, 0x27, 30, 8, 17, 5, 26};
    const Bytes select = {0x01, 0x60, 0x00, 0x81};
    const Bytes execute = {0x01, 0x60, 0x00, 0x01};
    const Bytes setpointExecute = {0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00};
    const Bytes setpointSelect = {0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x80};
    const SimReplyPolicy standard;
    SimReplyPolicy terminate = standard;
    terminate.selectReply = terminate.setpointReply = SimReply::ConfirmAndTerminate;
    SimReplyPolicy confirmExecute = standard;
    confirmExecute.executeReply = SimReply::Confirm;
    const auto refuse = All(SimReply::Refuse);
    const auto silent = All(SimReply::Silent);
    const std::vector<Case> cases = {
        // Interrogations: activation and deactivation only.
        {"interrogation", Request(100, 6, qoi), silent, {7, -20, 10}},
        {"interrogation deactivated", Request(100, 8, qoi), standard, {9}},
        {"interrogation as a request", Request(100, 5, qoi), standard, {0x6D}},
        {"interrogation spontaneous", Request(100, 3, qoi), standard, {0x6D}},
        {"interrogation as a confirmation", Request(100, 7, qoi), standard, {0x6D}},
        {"counter interrogation", Request(101, 6, qcc), refuse, {7, -37, 10}},
        {"counter interrogation deactivated", Request(101, 8, qcc), standard, {9}},
        {"counter interrogation periodic", Request(101, 1, qcc), standard, {0x6D}},
        {"clock synchronisation", Request(103, 6, time), standard, {7}},
        {"clock synchronisation deactivated", Request(103, 8, time), standard, {0x6D}},
        // Commands: the select or execute reply by the S/E bit.
        {"select confirmed", Request(45, 6, select), standard, {7}},
        {"select terminated", Request(45, 6, select), terminate, {7, 10}},
        {"select refused", Request(45, 6, select), refuse, {0x47}},
        {"select unanswered", Request(45, 6, select), silent, {}},
        {"execute terminated", Request(45, 6, execute), standard, {7, 10}},
        {"execute confirmed", Request(45, 6, execute), confirmExecute, {7}},
        {"execute refused", Request(45, 6, execute), refuse, {0x47}},
        {"execute unanswered", Request(45, 6, execute), silent, {}},
        {"cancel", Request(45, 8, select), terminate, {9}},
        {"cancel refused", Request(45, 8, select), refuse, {0x49}},
        {"cancel unanswered", Request(45, 8, select), silent, {}},
        {"command with a wrong cause", Request(45, 3, execute), standard, {0x6D}},
        {"command with a wrong cause, silent", Request(45, 3, execute), silent, {}},
        {"setpoint", Request(50, 6, setpointExecute), standard, {7}},
        {"setpoint terminated", Request(50, 6, setpointExecute), terminate, {7, 10}},
        {"setpoint refused", Request(50, 6, setpointExecute), refuse, {0x47}},
        {"setpoint select", Request(50, 6, setpointSelect), terminate, {7}},
        {"setpoint cancel", Request(50, 8, setpointSelect), standard, {9}},
        // What the station cannot answer as asked.
        {"type not known", Request(46, 6, execute), standard, {0x6C}},
        {"command without its qualifier", Request(45, 6, {0x01, 0x60, 0x00}), standard, {}},
        {"shorter than a header", Bytes{100, 1, 6, 0, 1}, standard, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SimAnswer> answers =
            AnswerRequest(c.request.data(), c.request.size(), k104, c.policy);
        EXPECT_EQ(Shape(answers), c.answers);
        // Every answer is the request with its cause octet replaced.
        for (const SimAnswer& a : answers) {
            if (a.kind != SimAnswer::Asdu) continue;
            Bytes expected = c.request;
            expected[2] = a.asdu[2];
            EXPECT_EQ(a.asdu, expected);
        }
    }
}

TEST(StationResponder, ReadsTheQualifierWhereTheFormatPutsIt) {
    // One-octet cause, one-octet common address, two-octet object address: the
    // S/E bit of a select sits right after them.
    const SimAsduFormat format{1, 1, 2};
    const Bytes select = {45, 1, 0x86, 1, 0x01, 0x60, 0x81};
    SimReplyPolicy policy;
    policy.selectReply = SimReply::Refuse;
    const auto answers = AnswerRequest(select.data(), select.size(), format, policy);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].asdu, Bytes({45, 1, 0x47, 1, 0x01, 0x60, 0x81}))
        << "the test bit goes, the P/N bit is set";
    // Read with the 104 format, the same octets hold no qualifier.
    EXPECT_TRUE(AnswerRequest(select.data(), select.size(), k104, policy).empty());
}

}  // namespace
}  // namespace orvo::sim
