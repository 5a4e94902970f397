// The statistics pane: every figure of the link statistics in one of four
// groups (报文, 链路, 命令, 类型), with columns as wide as their contents.

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QTreeWidget>
#include <memory>

#include "iec60870/frame_class.h"
#include "runtime/link_stats.h"
#include "support/gui_test_env.h"
#include "views/pane_stats.h"

namespace orvo::gui::testing {
namespace {

// A single command sent (type 45, activation) and a short float received
// (type 13, spontaneous), each a whole APDU.
constexpr uint8_t kCommand[] = {0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x01,
                                0x06, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x81};
constexpr uint8_t kMeasured[] = {0x68, 0x12, 0x02, 0x00, 0x02, 0x00, 0x0D, 0x01, 0x03, 0x00,
                                 0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00};

class StatsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        stats_->Tick(0, true);
        stats_->CountFrameSent(iec60870::ClassifyApdu(kCommand, sizeof kCommand), sizeof kCommand,
                               10);
        stats_->CountFrameReceived(iec60870::ClassifyApdu(kMeasured, sizeof kMeasured),
                                   sizeof kMeasured, 20);
        pane_.SetSource([this] { return std::shared_ptr<const LinkStats>(stats_); });
        pane_.Refresh();
    }
    std::shared_ptr<LinkStats> stats_ = std::make_shared<LinkStats>();
    CPaneStats pane_;
};

TEST_F(StatsPaneTest, EveryFigureSitsInItsGroup) {
    QTreeWidget* tree = pane_.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(tree->topLevelItem(g)->text(0), QString::fromUtf8(CPaneStats::kGroups[g]));
        EXPECT_TRUE(tree->topLevelItem(g)->isExpanded());
    }
    const struct {
        const char* label;
        const char* group;
        const char* value;
    } rows[] = {
        {"发送帧", "报文", "1"},     {"接收 I 帧", "报文", "1"},  {"发送字节", "报文", "16"},
        {"无法成帧", "报文", "0"},   {"链路建立", "链路", "1"},   {"t1 超时", "链路", "0"},
        {"序号错误", "链路", "0"},   {"命令发送", "命令", "1"},   {"总召完成", "命令", "0"},
        {"发送 TI 45", "类型", "1"}, {"接收 TI 13", "类型", "1"}, {"发送 COT 6", "类型", "1"},
        {"接收 COT 3", "类型", "1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(pane_.GroupOf(QString::fromUtf8(r.label)), QString::fromUtf8(r.group));
        EXPECT_EQ(pane_.ValueOf(QString::fromUtf8(r.label)), QString::fromUtf8(r.value));
    }
    // Nothing is lost to the grouping: each row of a 104 link, once.
    int shown = 0;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        shown += tree->topLevelItem(g)->childCount();
    int expected = 2 + 4;  // frames each way, and the four counts by type and cause above
    for (const StatRow& row : StatRows()) {
        if (!RowApplies(row, LinkFlavour::Apci)) continue;
        ++expected;
        EXPECT_FALSE(pane_.GroupOf(QString::fromUtf8(row.label)).isEmpty()) << row.label;
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(StatsPaneTest, ColumnsAreAsWideAsTheirContents) {
    pane_.resize(900, 400);
    pane_.show();
    QHeaderView* header = pane_.Tree()->header();
    EXPECT_FALSE(header->stretchLastSection());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(header->sectionResizeMode(c), QHeaderView::ResizeToContents) << c;
    // The figures stay beside their names: the rate column is no wider than
    // its heading or a rate needs, and the room to spare is left at the right.
    const QFontMetrics fm = pane_.Tree()->fontMetrics();
    EXPECT_LT(header->sectionSize(2), fm.horizontalAdvance("12345.6") * 3);
    EXPECT_LT(header->length(), pane_.Tree()->viewport()->width() * 2 / 3);
}

TEST_F(StatsPaneTest, ResetEmptiesTheCountsAndKeepsTheGroups) {
    ASSERT_EQ(pane_.ValueOf("命令发送"), "1");
    pane_.ResetAction()->trigger();
    EXPECT_EQ(pane_.ValueOf("命令发送"), "0");
    EXPECT_EQ(pane_.GroupOf("命令发送"), "命令");
    // Counts by type that are zero since the reset are not listed.
    EXPECT_EQ(pane_.Tree()->topLevelItem(3)->childCount(), 0);
    stats_->CountFrameSent(iec60870::ClassifyApdu(kCommand, sizeof kCommand), sizeof kCommand, 30);
    pane_.Refresh();
    EXPECT_EQ(pane_.ValueOf("发送 TI 45"), "1");
    EXPECT_EQ(pane_.GroupOf("发送 TI 45"), "类型");
}

}  // namespace
}  // namespace orvo::gui::testing
