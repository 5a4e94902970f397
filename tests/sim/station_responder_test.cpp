// The station responder's reply table: each request type under each reply
// policy, with the causes the standard allows, as the answers' exact bytes.

#include "sim/station_responder.h"

#include <gtest/gtest.h>

#include <string>

#include "iec60870/asdu_types.h"
#include "iec60870/records.h"
#include "sim/sim_objects.h"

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
        {"type not known", Request(106, 6, {0, 0, 0, 0x10, 0x27}), standard, {0x6C}},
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

// Every selectable or setpoint type with and without its time tag, each step
// under each policy: the S/E bit is found after a value of any length, the
// time tag after the qualifier changes nothing, and a bitstring has no
// select (its deactivation is no cause it knows).
TEST(StationResponder, EveryCommandTypeUnderEachPolicy) {
    using namespace iec60870;
    const Bytes ioa = {0x01, 0x60, 0x00};
    const Bytes cp56 = {0xF8, 0x76, 0x14, 0x0A, 0x4F, 0x0C, 0x1A};
    const struct {
        uint8_t ti;
        Bytes element;  // with S/E = 0; the S/E octet last but for 51 and 64
        bool control;
    } types[] = {
        {C_SC_NA_1, {0x05}, true},
        {C_DC_NA_1, {0x0A}, true},
        {C_RC_NA_1, {0x0D}, true},
        {C_SE_NA_1, {0x00, 0x40, 0x05}, false},
        {C_SE_NB_1, {0xF9, 0xFF, 0x00}, false},
        {C_SE_NC_1, {0, 0, 0xC0, 0x3F, 0x7F}, false},
        {C_BO_NA_1, {0xFF, 0xFF, 0, 0}, false},
    };
    const struct {
        const char* name;
        SimReply reply;
        std::vector<int> select, execute, cancel;
    } policies[] = {
        {"confirm", SimReply::Confirm, {7}, {7}, {9}},
        {"terminate", SimReply::ConfirmAndTerminate, {7, 10}, {7, 10}, {9}},
        {"refuse", SimReply::Refuse, {0x47}, {0x47}, {0x49}},
        {"silent", SimReply::Silent, {}, {}, {}},
    };
    for (const auto& type : types) {
        for (const bool timed : {false, true}) {
            const uint8_t ti = timed ? static_cast<uint8_t>(type.ti + kTimeTaggedOffset) : type.ti;
            Bytes execute = ioa;
            execute.insert(execute.end(), type.element.begin(), type.element.end());
            Bytes select = execute;
            const bool selectable = ti != C_BO_NA_1 && ti != C_BO_TA_1;
            if (selectable) select.back() |= 0x80;
            if (timed) {
                execute.insert(execute.end(), cp56.begin(), cp56.end());
                select.insert(select.end(), cp56.begin(), cp56.end());
            }
            for (const auto& p : policies) {
                SCOPED_TRACE(std::to_string(ti) + " " + p.name);
                // Only the policy of the type's own kind answers it.
                SimReplyPolicy policy = All(SimReply::Confirm);
                (type.control ? policy.selectReply : policy.setpointSelectReply) = p.reply;
                (type.control ? policy.executeReply : policy.setpointReply) = p.reply;
                auto answer = [&](uint8_t cot, const Bytes& object) {
                    const Bytes request = Request(ti, cot, object);
                    const auto answers =
                        AnswerRequest(request.data(), request.size(), k104, policy);
                    for (const SimAnswer& a : answers) {
                        Bytes expected = request;
                        expected[2] = a.asdu.at(2);
                        EXPECT_EQ(a.asdu, expected);
                    }
                    return Shape(answers);
                };
                EXPECT_EQ(answer(6, execute), p.execute);
                if (selectable) {
                    EXPECT_EQ(answer(6, select), p.select);
                    EXPECT_EQ(answer(8, select), p.cancel);
                } else {
                    const std::vector<int> unknownCause = {0x6D};
                    EXPECT_EQ(answer(8, execute),
                              p.reply == SimReply::Silent ? std::vector<int>{} : unknownCause);
                }
                // A time tag short or one too many: not the type's length.
                Bytes wrong = execute;
                if (timed)
                    wrong.pop_back();
                else
                    wrong.push_back(0);
                EXPECT_EQ(answer(6, wrong), std::vector<int>{});
            }
        }
    }
}

// The system and parameter commands are confirmed whatever the command
// policy (here one that refuses every command); IEC 101 has no time-tagged
// type nor 107, IEC 104 no 104.
TEST(StationResponder, SystemAndParameterCommandsOnEachProtocol) {
    using namespace iec60870;
    const SimAsduFormat k101{1, 1, 2, false};
    const Bytes cp56 = {0xF8, 0x76, 0x14, 0x0A, 0x4F, 0x0C, 0x1A};
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        uint8_t ti;
        Bytes element;  // after the object address 0x4001
        std::vector<int> on104, on101;
    } cases[] = {
        {"test 104", C_TS_NA_1, {0xAA, 0x55}, {0x6C}, {7}},
        {"test 107", C_TS_TA_1, with({0x03, 0x00}, cp56), {7}, {0x6C}},
        {"reset process", C_RP_NA_1, {0x01}, {7}, {7}},
        {"parameter normalised", P_ME_NA_1, {0x00, 0x20, 0x01}, {7}, {7}},
        {"parameter scaled", P_ME_NB_1, {0x64, 0x00, 0x43}, {7}, {7}},
        {"parameter float", P_ME_NC_1, {0, 0, 0x20, 0x40, 0x84}, {7}, {7}},
        {"parameter activation", P_AC_NA_1, {0x02}, {7}, {7}},
        {"single command with time", C_SC_TA_1, with({0x01}, cp56), {0x47}, {0x6C}},
        {"bitstring with time", C_BO_TA_1, with({1, 2, 3, 4}, cp56), {0x47}, {0x6C}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool on104 : {true, false}) {
            const Bytes request = with(on104 ? Bytes{c.ti, 1, 6, 0x05, 0x01, 0x00, 0x01, 0x40, 0x00}
                                             : Bytes{c.ti, 1, 6, 0x01, 0x01, 0x40},
                                       c.element);
            const auto answers = AnswerRequest(request.data(), request.size(), on104 ? k104 : k101,
                                               All(SimReply::Refuse));
            EXPECT_EQ(Shape(answers), on104 ? c.on104 : c.on101) << on104;
            for (const SimAnswer& a : answers) EXPECT_EQ(a.asdu.size(), request.size());
        }
    }
    // Any cause but the activation is unknown to them.
    const Bytes deactivation = {105, 1, 8, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Shape(AnswerRequest(deactivation.data(), deactivation.size(), k104, {})),
              std::vector<int>{0x6D});
}

// A read is answered with the object the station holds (its type, value and
// quality, cause 5, the originator asked), or an unknown object address.
TEST(StationResponder, ReadAnswersTheObjectOrAnUnknownAddress) {
    SimObject measured{13, 0x4001, 1.5};
    SimObject single{1, 0x0002, 1};
    single.quality = QUALITY_IV;
    auto lookup = [&](uint32_t address) -> const SimObject* {
        if (address == measured.address) return &measured;
        if (address == single.address) return &single;
        return nullptr;
    };
    const SimAsduFormat k101{1, 1, 2, false};
    const struct {
        const char* name;
        Bytes request;
        SimAsduFormat format;
        Bytes answer;
    } cases[] = {
        {"float on 104",
         {102, 1, 5, 0x05, 0x01, 0x00, 0x01, 0x40, 0x00},
         k104,
         {13, 1, 5, 0x05, 0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00}},
        {"single point on 101, asked with cause 6",
         {102, 1, 6, 0x01, 0x02, 0x00},
         k101,
         {1, 1, 5, 0x01, 0x02, 0x00, 0x81}},
        {"unknown address",
         {102, 1, 5, 0x05, 0x01, 0x00, 0x09, 0x40, 0x00},
         k104,
         {102, 1, 0x6F, 0x05, 0x01, 0x00, 0x09, 0x40, 0x00}},
        {"as a deactivation",
         {102, 1, 8, 0x01, 0x02, 0x00},
         k101,
         {102, 1, 0x6D, 0x01, 0x02, 0x00}},
        {"with an element it does not have", {102, 1, 5, 0x01, 0x02, 0x00, 0x00}, k101, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers =
            AnswerRequest(c.request.data(), c.request.size(), c.format, {}, lookup);
        if (c.answer.empty()) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].asdu, c.answer);
    }
    // A station without objects knows no address.
    const Bytes read = cases[0].request;
    const auto none = AnswerRequest(read.data(), read.size(), k104, {});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].asdu[2], 0x6F);
}

// Refusal on request: every step of the type, with the cause asked; other
// types and the policy stay as they were.
TEST(StationResponder, RefusesTheTypesAskedWithTheirCause) {
    const Bytes select = {0x01, 0x60, 0x00, 0x82};
    const Bytes qoi = {0, 0, 0, 20};
    SimReplyPolicy policy;
    policy.refusals = {{46, kRefuseNegative}, {100, 44}, {102, 47}, {113, 46}, {50, 45}};
    const struct {
        const char* name;
        Bytes request;
        std::vector<int> answers;
    } cases[] = {
        {"double select", Request(46, 6, select), {0x47}},
        {"double cancel", Request(46, 8, select), {0x49}},
        {"single select untouched", Request(45, 6, {0x01, 0x60, 0x00, 0x81}), {7}},
        {"interrogation as unknown type", Request(100, 6, qoi), {0x6C}},
        {"read as unknown address", Request(102, 5, {0x01, 0x40, 0x00}), {0x6F}},
        {"activation as unknown common address", Request(113, 6, {0x01, 0x40, 0x00, 0x02}), {0x6E}},
        {"setpoint as unknown cause",
         Request(50, 6, {0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00}),
         {0x6D}},
        {"a refused type still needs its length", Request(46, 6, {0x01, 0x60, 0x00}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answers = AnswerRequest(c.request.data(), c.request.size(), k104, policy);
        EXPECT_EQ(Shape(answers), c.answers);
        for (const SimAnswer& a : answers) {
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
