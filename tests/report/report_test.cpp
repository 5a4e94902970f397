// The report layer: one HTML file a strict parser reads, with nothing
// fetched from outside, and a PDF whose text a PDF reader finds.

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "report/report_html.h"
#include "report/report_pdf.h"
#include "support/command_output.h"

namespace orvo::report {
namespace {

// The texts carry '<', '>', '&' and double quotes on purpose, so that a renderer that forgets to
// escape one of them breaks the parse or changes the text read back.
Document Sample() {
    Document doc;
    doc.title = "一致性测试报告";
    doc.header = {{"设备", "127.0.0.1:2404"}, {"版本", "1.0"}};
    doc.counts.columns = {"通过", "不通过", "不适用", "无结论"};
    doc.counts.rows.push_back({{"3", "1", "0", "0"}});
    Section section;
    section.title = "T104-01 <STARTDT> & \"quotes\"";
    section.tone = Tone::Bad;
    section.AddParagraph("观察: a < b && c > d", Tone::Bad);
    Table verdicts;
    verdicts.columns = {"编号", "结论"};
    verdicts.rows.push_back({{"T104-01", "不通过"}, Tone::Bad});
    verdicts.rows.push_back({{"T104-02", "通过"}, Tone::Good});
    section.AddTable(verdicts);
    section.AddFrames({"发送 68 04 07 00 00 00", "接收 68 04 0B 00 00 00"});
    doc.sections.push_back(section);
    doc.signatures = {"测试人员", "审核人员"};
    return doc;
}

// A missing element and one without text both give "", so a comparison fails with a message where
// a null pointer would have ended the run.
std::string ElementText(const tinyxml2::XMLElement* e) {
    return e && e->GetText() ? e->GetText() : "";
}

TEST(ReportHtmlTest, IsWellFormedSelfContainedAndEscapesEveryText) {
    const std::string html = RenderHtml(Sample());
    tinyxml2::XMLDocument xml;
    // The page is parsed as XML, which is stricter than HTML: an unclosed tag or a bare '&' is
    // already an error here.
    ASSERT_EQ(xml.Parse(html.c_str()), tinyxml2::XML_SUCCESS) << xml.ErrorStr();
    const tinyxml2::XMLElement* body = xml.FirstChildElement("html")->FirstChildElement("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ElementText(body->FirstChildElement("h1")), "一致性测试报告");
    // The section title and paragraph come back exactly as given, so nothing was
    // taken as markup.
    EXPECT_EQ(ElementText(body->FirstChildElement("h2")), "T104-01 <STARTDT> & \"quotes\"");
    // FirstChildElement looks at direct children only, so this also requires the section's
    // paragraph to be the first p right under body, with no wrapper around the section.
    EXPECT_EQ(ElementText(body->FirstChildElement("p")), "观察: a < b && c > d");
    EXPECT_EQ(ElementText(body->FirstChildElement("pre")),
              "发送 68 04 07 00 00 00\n接收 68 04 0B 00 00 00");
    // Nothing is fetched: no link, script, image or URL.
    for (const char* outside : {"<link", "<script", "<img", "src=", "href=", "url(", "http"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    // Signature labels appear in the page too; only their presence is checked, not their place.
    EXPECT_NE(html.find("测试人员"), std::string::npos);
}

TEST(ReportPdfTest, APdfReaderFindsTheTitleTheCountsAndTheFrames) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EnsureGuiApplication();
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvo_report_" + std::to_string(::getpid()) + ".pdf"))
                                 .string();
    std::string error;
    ASSERT_TRUE(WritePdf(Sample(), path, error)) << error;
    const std::string text = test::PdfText(path, true);
    // Removed before the checks, since the text is already in memory and a failed expectation then
    // leaves no file behind.
    std::filesystem::remove(path);
    for (const char* expected : {"一致性测试报告", "不通过", "不适用", "无结论", "T104-02",
                                 "68 04 0B 00 00 00", "审核人员"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A failed write must return false and name the path in the error, so the user can see which file
// was meant.
TEST(ReportPdfTest, AnUnwritablePathIsRefusedWithItsName) {
    EnsureGuiApplication();
    std::string error;
    EXPECT_FALSE(WritePdf(Sample(), "/nonexistent-folder/r.pdf", error));
    EXPECT_NE(error.find("/nonexistent-folder/r.pdf"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvo::report
