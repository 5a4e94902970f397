// Every command type the 101 masters have, through the unbalanced master on
// a pty: the ASDU in the variable frame byte for byte, the outcome of the
// outstation's confirmation, the refusals, and the types 101 does not have.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "iec101_harness.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "platform/local_time.h"
#include "session/command_procedure.h"
#include "support/command_cases.h"

namespace orvo {
namespace {

using namespace iec60870;
using test::Bytes;
using test::MasterOnPty;
using Outcome = CCommandProcedure::Outcome;

// One-octet link address, cause and common address, as the table's 101 rows.
class Iec101CommandTypes : public ::testing::Test {
protected:
    void SetUp() override {
        Iec101Params params;
        params.linkAddrLen = params.cotLen = params.pubAddrLen = 1;
        m_ = std::make_unique<MasterOnPty<CIec101Thread>>(params);
        m_->Run(300);
        ASSERT_EQ(m_->Sent().size(), 1u);  // request status of link
        m_->Feed(test::Fixed(0x00, 1, 1));
        ASSERT_TRUE(m_->master->LinkState().linkUp);
        procedure_ = std::make_unique<CCommandProcedure>(*m_->master);
    }

    // The ASDU of the variable frame the master sent since the last call
    // (link requests of its own may come with it); empty when none or several.
    Bytes SentAsdu() {
        Bytes asdu;
        int variable = 0;
        for (const Bytes& f : m_->Sent()) {
            if (f.size() < 9 || f[0] != 0x68) continue;
            ++variable;
            asdu.assign(f.begin() + 6, f.end() - 2);
        }
        return variable == 1 ? asdu : Bytes{};
    }
    // The outstation answers `asdu` with `cause`.
    void Answer(const Bytes& asdu, uint8_t cause) {
        m_->Feed(
            test::Variable(0x08, asdu[0], asdu[1], cause, Bytes(asdu.begin() + 4, asdu.end()), 1));
    }
    std::optional<CCommandProcedure::Result> Feed() { return follower_.Feed(*procedure_); }

    struct Follower {
        std::shared_ptr<Mailbox> box = std::make_shared<Mailbox>();
        CWndInfo registration{VIEW_COMMANDS, box.get()};
        std::optional<CCommandProcedure::Result> Feed(CCommandProcedure& p) {
            std::optional<CCommandProcedure::Result> result;
            for (WindowMessage& m : box->TakeBatch()) {
                const auto* e = std::get_if<CommandEvent>(&m.payload);
                if (e == nullptr) continue;
                if (auto r = p.OnEvent(*e); r && !result) result = r;
            }
            if (auto r = p.Settle(); r && !result) result = r;
            return result;
        }
    };

    test::Views views_;
    std::unique_ptr<MasterOnPty<CIec101Thread>> m_;
    Follower follower_;
    std::unique_ptr<CCommandProcedure> procedure_;
};

TEST_F(Iec101CommandTypes, EveryTypeGoesOutByteForByteAndIsConfirmed) {
    for (const test::CommandCase& c : test::CommandCases()) {
        if (c.asdu101.empty()) continue;
        SCOPED_TRACE(c.name);
        procedure_->Command(c.spec, c.mode);
        const Bytes sent = SentAsdu();
        ASSERT_EQ(sent, c.asdu101);
        if (c.spec.ti == C_RD_NA_1) {
            // Not done when sent: a read ends with the object it asked for.
            EXPECT_FALSE(Feed());
            m_->Feed(test::Variable(0x08, M_ME_NC_1, 0x01, COT_REQUEST,
                                    {0x01, 0x40, 0x00, 0x00, 0x48, 0x41, 0x00}, 1));
            auto r = Feed();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->outcome, Outcome::Confirmed);
            EXPECT_EQ(r->value, "12.500");
            continue;
        }
        Answer(sent, COT_ACT_CON);
        auto r = Feed();
        ASSERT_TRUE(r);
        if (c.mode == CommandMode::Select) {
            EXPECT_EQ(r->outcome, Outcome::SelectConfirmed);
            ASSERT_TRUE(procedure_->Execute());
            Bytes execute = c.asdu101;
            execute[6 + QualifierOffset(c.spec.ti)] &= 0x7F;
            ASSERT_EQ(SentAsdu(), execute);
            Answer(execute, COT_ACT_CON);
            r = Feed();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->outcome, Outcome::Executed);
            if (IsControlType(c.spec.ti)) {
                Answer(execute, COT_ACT_TERM);
                r = Feed();
                ASSERT_TRUE(r);
                EXPECT_EQ(r->outcome, Outcome::Terminated);
            }
        } else if (IsControlType(c.spec.ti)) {
            EXPECT_EQ(r->outcome, Outcome::Executed);
        } else {
            EXPECT_EQ(r->outcome, Outcome::Confirmed);
        }
        EXPECT_EQ(m_->master->ControlStateNow(), CONTROL_IDLE);
    }
    views_.Drain();
    EXPECT_TRUE(test::Contains(views_.Messages(), "步调节命令执行确认成功!"));
    EXPECT_TRUE(test::Contains(views_.Messages(), "标度化设点命令确认成功!"));
}

TEST_F(Iec101CommandTypes, RefusalsAndMissingTypes) {
    // The outstation says no: reported with the type's name.
    procedure_->Command({47, 0x6002, 2, 1}, CommandMode::Select);
    Bytes sent = SentAsdu();
    ASSERT_FALSE(sent.empty());
    Answer(sent, COT_ACT_CON | COT_NEGATIVE);
    auto r = Feed();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::Refused);
    procedure_->Command({111, 0x4001, 5, 1}, CommandMode::Direct);
    sent = SentAsdu();
    ASSERT_FALSE(sent.empty());
    Answer(sent, COT_UNKNOWN_OBJECT_ADDRESS);
    r = Feed();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::Refused);
    views_.Drain();
    EXPECT_TRUE(test::Contains(
        views_.Output(),
        "从站否定步调节命令预置：点号=1，信息体地址=24578，原因=否定的激活确认（COT=7）"));
    EXPECT_TRUE(test::Contains(views_.Output(),
                               "从站否定标度化测量值参数：点号=0，信息体地址=16385，"
                               "原因=未知的信息对象地址（COT=47）"));

    // IEC 101 has neither the time-tagged commands nor 107: refused, unsent.
    for (uint8_t ti : {C_SC_TA_1, C_SE_TC_1, C_TS_TA_1}) {
        SCOPED_TRACE(int(ti));
        procedure_->Command({ti, 0x6002, 1, 0}, CommandMode::Direct);
        r = Feed();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::NotSent);
        EXPECT_NE(r->reason.find("IEC 101 没有"), std::string::npos) << r->reason;
        EXPECT_TRUE(SentAsdu().empty());
    }
}

}  // namespace
}  // namespace orvo
