// The APCI link alone: bytes and a clock in, frames and events out, no
// socket. The window (k, w), the timers (t1, t2, t3, t2_ack), the sequence
// checks and the wrap of the numbers, against a recording output.

#include "iec104/apci_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iec60870/apci_codec.h"

namespace orvo::iec104 {
namespace {

using Bytes = std::vector<uint8_t>;

// An interrogation command as payload: type 100, one object, cause 6, common address 1, object
// address 0, qualifier 20. The cases below count its deliveries and do not compare its content.
const Bytes kAsdu{0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};

// Keeps a copy of what the link hands out, so nothing read later depends on the pointers passed to
// the callbacks.
class Recorder : public IApciLinkOutput {
public:
    bool WriteFrame(const uint8_t* frame, size_t size) override {
        // A refused frame is left out of the record, so written holds just what the link was told
        // had gone out.
        if (refuse) return false;
        written.emplace_back(frame, frame + size);
        return true;
    }
    void FrameReceived(const uint8_t* frame, size_t size) override {
        received.emplace_back(frame, frame + size);
    }
    void NoiseDiscarded(const std::string& line, size_t count) override {
        noise.push_back(line);
        noiseBytes += count;
    }
    void AsduReceived(const uint8_t* asdu, size_t size) override {
        asdus.emplace_back(asdu, asdu + size);
    }
    void LinkEvent(const ApciEvent& event) override { events.push_back(event); }

    // Looks through the events since the record was last emptied, so an earlier event of the same
    // kind also counts.
    bool Has(ApciEvent::Kind kind) const {
        for (const ApciEvent& e : events)
            if (e.kind == kind) return true;
        return false;
    }
    // The first fault, as a pointer into events: the next recorded event or an emptied record may
    // invalidate it.
    const ApciEvent* FaultEvent() const {
        for (const ApciEvent& e : events)
            if (e.kind == ApciEvent::Fault) return &e;
        return nullptr;
    }
    // The last frame written, read back.
    Apci Last() const {
        Apci apci;
        // With nothing written the expectation fails and a default Apci is returned, so the caller
        // goes on without reading an empty vector.
        EXPECT_FALSE(written.empty());
        if (!written.empty()) ParseApci(written.back().data(), written.back().size(), apci);
        return apci;
    }

    bool refuse = false;
    std::vector<Bytes> written, received, asdus;
    std::vector<std::string> noise;
    size_t noiseBytes = 0;
    std::vector<ApciEvent> events;
};

class ApciLinkTest : public ::testing::Test {
protected:
    ApciLinkTest() {
        // The timers are in seconds, the clock in milliseconds. A small window lets a few frames
        // fill it, and the different timer values show which one has fired.
        ApciLinkParams p;
        p.k = 3;
        p.w = 2;
        p.t1 = 15;
        p.t2 = 10;
        p.t3 = 20;
        p.t2Ack = 5;
        link_.SetParams(p);
    }
    // One Tick at the end of the jump: a deadline passed on the way is noticed only there, so the
    // edges are checked by stopping at the limit and then adding 1 ms.
    void Advance(uint32_t ms) {
        now_ += ms;
        link_.Tick(now_);
    }
    // Bytes arrive at the current time without a Tick; cases that expect an S-frame call Tick
    // afterwards.
    void Feed(const Bytes& bytes) { link_.Feed(bytes.data(), bytes.size(), now_); }
    // Connected and STARTDT confirmed; the record starts empty.
    void Activate() {
        // The order matters: Connected makes STARTDT due, Tick sends it, and the confirmation then
        // makes the link Active.
        link_.Connected(now_);
        link_.Tick(now_);
        Feed(BuildUFrame(U_STARTDT_CON));
        ASSERT_EQ(link_.GetPhase(), CApciLink::Phase::Active);
        // Assigned in place, because the link was constructed with this very object. It drops the
        // STARTDT frame and its events and sets refuse back to false.
        out_ = Recorder{};
    }
    Bytes IFrame(uint16_t ns, uint16_t nr) const {
        return BuildIFrame(ns, nr, kAsdu.data(), kAsdu.size());
    }
    bool Send() { return link_.SendAsdu(kAsdu.data(), kAsdu.size(), now_); }
    // Without a fault the returned T1 is a mere filler; the expectation has failed by then, so a
    // comparison with T1 cannot hide the absence.
    ApciFault Fault() const {
        const ApciEvent* e = out_.FaultEvent();
        EXPECT_NE(e, nullptr);
        return e ? e->fault : ApciFault::T1;
    }

    uint32_t now_ = 1000;
    // Must stay above link_, whose initialiser takes it: members are constructed in the order of
    // declaration.
    Recorder out_;
    CApciLink link_{out_};
};

TEST_F(ApciLinkTest, StartDtGoesAtOnceAndUnconfirmedEndsAfterT1) {
    link_.Connected(now_);
    EXPECT_EQ(link_.MsUntilDue(now_), 0);
    link_.Tick(now_);
    ASSERT_EQ(out_.written, std::vector<Bytes>{BuildUFrame(U_STARTDT_ACT)});
    EXPECT_TRUE(out_.Has(ApciEvent::StartDtSent));
    // A timer must be exceeded, not just reached: 15 s gives 15000 ms, and the first due moment is
    // 1 ms later.
    EXPECT_EQ(link_.MsUntilDue(now_), 15001);
    Advance(15000);
    EXPECT_EQ(out_.FaultEvent(), nullptr);
    Advance(1);
    EXPECT_EQ(Fault(), ApciFault::StartDtTimeout);
    EXPECT_EQ(link_.GetPhase(), CApciLink::Phase::Idle);
    EXPECT_EQ(link_.MsUntilDue(now_), -1) << "a connection given up has no deadline";
}

TEST_F(ApciLinkTest, KUnacknowledgedStopTheWindowAndAnAcknowledgementReopensIt) {
    Activate();
    // Sending succeeds for frames that only wait: numbers 0, 1 and 2 fill the window, the other
    // two are queued.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Send());
    EXPECT_EQ(out_.written.size(), 3u) << "k = 3";
    EXPECT_EQ(link_.UnackedSent(), 3);
    EXPECT_EQ(link_.WaitingIFrames(), 2u);
    EXPECT_TRUE(out_.Has(ApciEvent::Queued));

    // N(R) = 2 covers 0 and 1 and leaves 2 open. Two places are free, so 3 and 4 go out and the
    // window is full again.
    Feed(BuildSFrame(2));  // two acknowledged: both waiting go, in order
    ASSERT_EQ(out_.written.size(), 5u);
    EXPECT_EQ(out_.Last().sendSeq, 4);
    EXPECT_EQ(link_.UnackedSent(), 3);
    EXPECT_EQ(link_.WaitingIFrames(), 0u);
}

TEST_F(ApciLinkTest, WIFramesAreAcknowledgedAtOnceFewerAfterT2Ack) {
    Activate();
    Feed(IFrame(0, 0));
    link_.Tick(now_);
    EXPECT_TRUE(out_.written.empty()) << "one of w = 2";
    // The second unacknowledged frame reaches w, so the S-frame is due without any time passing.
    // Its N(R) = 2 names the next number expected.
    Feed(IFrame(1, 0));
    link_.Tick(now_);
    ASSERT_EQ(out_.written, std::vector<Bytes>{BuildSFrame(2)});
    EXPECT_EQ(out_.asdus.size(), 2u);

    Feed(IFrame(2, 0));
    // A single frame stays below w and waits for t2Ack: 5000 ms, plus the one that exceeds it.
    EXPECT_EQ(link_.MsUntilDue(now_), 5001);
    Advance(5000);
    EXPECT_EQ(out_.written.size(), 1u);
    Advance(1);
    EXPECT_EQ(out_.written.back(), BuildSFrame(3));
    EXPECT_EQ(link_.UnackedReceived(), 0);
}

TEST_F(ApciLinkTest, AnIFrameSentAcknowledgesWhatWasReceived) {
    Activate();
    Feed(IFrame(0, 0));
    ASSERT_TRUE(Send());
    EXPECT_EQ(out_.Last().receiveSeq, 1);
    // Beyond t2Ack (5 s) but short of t1 (15 s) for the frame just sent, so a late S-frame would
    // be the only thing to show up here.
    Advance(6000);
    EXPECT_EQ(out_.written.size(), 1u) << "no S-frame after the I-frame that acknowledged";
}

TEST_F(ApciLinkTest, UnacknowledgedIFrameEndsTheConnectionAfterT1) {
    Activate();
    ASSERT_TRUE(Send());
    Advance(10000);
    // N(R) = 0 confirms nothing. Had it restarted t1, the fault would come at 25001 ms after the
    // send instead of 15001.
    Feed(BuildSFrame(0));  // a frame, but no acknowledgement: t1 runs on
    Advance(5000);
    EXPECT_EQ(out_.FaultEvent(), nullptr);
    Advance(1);
    EXPECT_EQ(Fault(), ApciFault::T1);
}

TEST_F(ApciLinkTest, T3SilenceSendsTestFrameAndT2WithoutConfirmationEnds) {
    Activate();
    EXPECT_EQ(link_.MsUntilDue(now_), 20001);
    Advance(20001);
    EXPECT_EQ(out_.written, std::vector<Bytes>{BuildUFrame(U_TESTFR_ACT)});
    EXPECT_TRUE(out_.Has(ApciEvent::TestSent));
    // The wait for the confirmation is t2 (10 s), not t1 (15 s): the fault comes 10001 ms after
    // the test frame.
    Advance(10000);
    EXPECT_EQ(out_.FaultEvent(), nullptr);
    Advance(1);
    EXPECT_EQ(Fault(), ApciFault::TestTimeout);
}

TEST_F(ApciLinkTest, TestConfirmationKeepsTheLinkAndTheDevicesTestIsAnswered) {
    Activate();
    Advance(20001);
    Feed(BuildUFrame(U_TESTFR_CON));
    EXPECT_TRUE(out_.Has(ApciEvent::TestConfirmed));
    Feed(BuildUFrame(U_TESTFR_ACT));
    EXPECT_EQ(out_.written.back(), BuildUFrame(U_TESTFR_CON));
    // Exactly t3 since the device was last heard, which is not yet over it. The two frames written
    // are the link's own test and its answer to the device's.
    Advance(20000);
    EXPECT_EQ(out_.FaultEvent(), nullptr);
    EXPECT_EQ(out_.written.size(), 2u) << "heard within t3: no second test";
}

// Sequence numbers the link cannot accept close the connection.
TEST_F(ApciLinkTest, WrongSequenceNumbersCloseTheConnection) {
    // seq is the number refused; low and high are the bounds of what would have been accepted,
    // both inclusive.
    struct Case {
        const char* name;
        Bytes frame;
        ApciFault fault;
        uint16_t seq, low, high;
    };
    const Case cases[] = {
        {"N(S) ahead of V(R)", IFrame(1, 0), ApciFault::WrongNs, 1, 0, 0},
        {"N(R) in an I-frame past V(S)", IFrame(0, 2), ApciFault::WrongNr, 2, 0, 1},
        {"N(R) in an S-frame past V(S)", BuildSFrame(5), ApciFault::WrongNr, 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Activate();
        // One I-frame is open, so V(S) = 1 and N(R) may be 0 or 1, while N(S) must be exactly V(R)
        // = 0.
        ASSERT_TRUE(Send());
        Feed(c.frame);
        ASSERT_EQ(Fault(), c.fault);
        const ApciEvent& e = *out_.FaultEvent();
        EXPECT_EQ(e.seq, c.seq);
        EXPECT_EQ(e.low, c.low);
        EXPECT_EQ(e.high, c.high);
        // The I-frame with a wrong N(R) has a valid N(S), yet its ASDU is not delivered either.
        EXPECT_TRUE(out_.asdus.empty());
        EXPECT_EQ(link_.BufferedBytes(), 0u);
        // Brings the numbers back to 0 for the next case; Activate then empties the record, so
        // FaultEvent cannot find this case's fault again.
        link_.Reset();
    }
}

TEST_F(ApciLinkTest, FaultGivesUpTheWaitingIFramesAfterItsEvent) {
    Activate();
    // k = 3 lets three out and one waits, hence the count of 1 dropped below.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Send());
    Feed(IFrame(3, 0));
    // Guards the index size() - 2, which would wrap around with fewer than two events.
    ASSERT_GE(out_.events.size(), 2u);
    EXPECT_EQ(out_.events[out_.events.size() - 2].kind, ApciEvent::Fault);
    EXPECT_EQ(out_.events.back().kind, ApciEvent::WaitingDropped);
    EXPECT_EQ(out_.events.back().count, 1u);
    EXPECT_EQ(link_.WaitingIFrames(), 0u);
}

TEST_F(ApciLinkTest, SequenceNumbersWrapPast32767) {
    Activate();
    // The mask turns 32768 and 32769 into 0 and 1, so after 32770 frames V(R) is 32770 - 32768 =
    // 2.
    for (uint16_t ns = 0; ns < 32770; ++ns) {
        Feed(IFrame(ns & kSeqMask, 0));
        if (ns % 2 == 1) link_.Tick(now_);  // w = 2: acknowledged as they come
    }
    EXPECT_EQ(out_.FaultEvent(), nullptr);
    EXPECT_EQ(link_.RecvSeq(), 2);
    EXPECT_EQ(out_.asdus.size(), 32770u);

    for (int i = 0; i < 32767; ++i) {
        ASSERT_TRUE(Send());
        // Acknowledges all three open frames just as the window fills, so none is queued. The last
        // time is at i = 32765, which leaves 32766 open.
        if (i % 3 == 2) Feed(BuildSFrame(link_.SendSeq()));
    }
    ASSERT_EQ(link_.UnackedSent(), 1);  // N(S) 32766
    ASSERT_TRUE(Send());
    ASSERT_TRUE(Send());
    EXPECT_EQ(out_.Last().sendSeq, 0) << "32767 is followed by 0";
    EXPECT_EQ(link_.SendSeq(), 1);
    EXPECT_EQ(link_.UnackedSent(), 3);
    // The distance is taken modulo 32768: from 32766 to 1 is 3 frames, though 1 is the smaller
    // number.
    Feed(BuildSFrame(1));  // acknowledges 32766, 32767 and 0
    EXPECT_EQ(link_.UnackedSent(), 0);
    EXPECT_EQ(out_.FaultEvent(), nullptr);
}

TEST_F(ApciLinkTest, RefusedWriteTakesNoSequenceNumber) {
    Activate();
    out_.refuse = true;
    EXPECT_FALSE(Send());
    EXPECT_EQ(link_.SendSeq(), 0);
    EXPECT_EQ(link_.UnackedSent(), 0);
    EXPECT_EQ(link_.MsUntilDue(now_), 20001) << "t3 only: no t1 for a frame never written";
    out_.refuse = false;
    ASSERT_TRUE(Send());
    EXPECT_EQ(out_.Last().sendSeq, 0) << "the next frame carries the number";
    EXPECT_EQ(link_.SendSeq(), 1);

    // A refused acknowledgement stays due.
    Feed(IFrame(0, 1));
    out_.refuse = true;
    // The acknowledgement falls due and its write is refused. N(R) = 1 has already confirmed the
    // frame sent above, so t1 plays no part.
    Advance(5001);
    EXPECT_EQ(link_.UnackedReceived(), 1);
    out_.refuse = false;
    // No time has passed since the refusal: the next Tick alone tries again.
    link_.Tick(now_);
    EXPECT_EQ(out_.written.back(), BuildSFrame(1));
}

TEST_F(ApciLinkTest, StopDtRefusesIFramesAndStopDtConIgnoresThoseReceived) {
    Activate();
    Feed(IFrame(0, 0));
    ASSERT_TRUE(link_.StopDataTransfer());
    EXPECT_EQ(out_.written.front(), BuildSFrame(1)) << "acknowledged before STOPDT";
    EXPECT_EQ(out_.written.back(), BuildUFrame(U_STOPDT_ACT));
    // I-frames are refused from the sending of STOPDT, before the device confirms it.
    EXPECT_FALSE(Send());
    Feed(BuildUFrame(U_STOPDT_CON));
    EXPECT_FALSE(link_.StopPending());
    EXPECT_TRUE(out_.Has(ApciEvent::Stopped));
    Feed(IFrame(1, 0));
    EXPECT_TRUE(out_.Has(ApciEvent::IFrameWhileStopped));
    EXPECT_EQ(out_.asdus.size(), 1u);
    // While stopped no timer runs, not even t3.
    EXPECT_EQ(link_.MsUntilDue(now_), -1);
    Feed(BuildUFrame(U_STARTDT_CON));
    EXPECT_TRUE(Send());
}

TEST_F(ApciLinkTest, ResetStartsOverWithTheNoiseStillCounted) {
    Activate();
    ASSERT_TRUE(Send());
    // Moves both sequence numbers to 1 and leaves one frame unacknowledged, so the zeros after
    // Reset prove something.
    Feed(IFrame(0, 1));
    // 0x68 ends the noise. Length 4 promises four control octets and two are here, so these 4
    // bytes stay buffered.
    Feed({0x00, 0xFF, 0x68, 0x04, 0x07, 0x00});  // noise, then the start of a frame
    ASSERT_EQ(out_.noise, std::vector<std::string>{"丢弃无效字节: 00 FF"});
    EXPECT_EQ(link_.BufferedBytes(), 4u);
    link_.Reset();
    EXPECT_EQ(link_.GetPhase(), CApciLink::Phase::Idle);
    EXPECT_EQ(link_.SendSeq(), 0);
    EXPECT_EQ(link_.RecvSeq(), 0);
    EXPECT_EQ(link_.UnackedSent(), 0);
    EXPECT_EQ(link_.UnackedReceived(), 0);
    EXPECT_EQ(link_.BufferedBytes(), 0u);
    EXPECT_EQ(link_.MsUntilDue(now_), -1);
    EXPECT_EQ(link_.NoiseBytes(), 2u);
    link_.Connected(now_);
    link_.Tick(now_);
    EXPECT_EQ(out_.written.back(), BuildUFrame(U_STARTDT_ACT));
}

TEST_F(ApciLinkTest, NoiseIsOneLinePerRunBoundedAndAllCounted) {
    Activate();
    Bytes noise(40, 0x11);
    Bytes bytes = noise;
    const Bytes frame = IFrame(0, 0);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // No 0x68 among them, so they form a second run, reported at the end of the input without
    // waiting for a frame.
    bytes.insert(bytes.end(), {0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    Feed(bytes);
    ASSERT_EQ(out_.noise.size(), 2u);
    std::string shown = "丢弃无效字节:";
    // The text stops after 32 bytes and then gives the full length, while the counters take in all
    // 40 + 6.
    for (int i = 0; i < 32; ++i) shown += " 11";
    EXPECT_EQ(out_.noise[0], shown + " ...(共 40 字节)");
    EXPECT_EQ(out_.noise[1], "丢弃无效字节: 22 33 44 55 66 77");
    EXPECT_EQ(out_.noiseBytes, 46u);
    EXPECT_EQ(link_.NoiseBytes(), 46u);
    EXPECT_EQ(out_.asdus.size(), 1u);
}

}  // namespace
}  // namespace orvo::iec104
