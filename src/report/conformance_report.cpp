/*
 * Turns the summary of a conformance run into a report file. For HTML and PDF the summary first
 * becomes a Document, with run details, verdict counts, a table of results and one section per
 * result, which is then rendered; XML is produced from the summary directly. The path's extension
 * alone selects the format.
 */
#include "report/conformance_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "conformance/junit_report.h"
#include "report/report_html.h"
#include "report/report_pdf.h"

namespace orvo::report {

using conformance::CaseResult;
using conformance::Verdict;

namespace {

// There is no default label, so compilers that check enum switches can point out a verdict added
// later; until handled, it would show as a warning.
Tone ToneOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return Tone::Good;
        case Verdict::Fail:
            return Tone::Bad;
        case Verdict::NotApplicable:
            return Tone::Neutral;
        case Verdict::Inconclusive:
            break;
    }
    return Tone::Warning;
}

// From 60 seconds on, the text uses whole minutes and seconds and drops the rest: 75400 ms gives 1
// 分 15 秒. Shorter times keep one decimal: 12340 ms gives 12.3 秒.
std::string Duration(int64_t ms) {
    char text[48];
    const int64_t s = ms / 1000;
    if (s >= 60)
        std::snprintf(text, sizeof text, "%lld 分 %lld 秒", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%.1f 秒", static_cast<double>(ms) / 1000.0);
    return text;
}

// Returns the extension in lower case without its dot, so "Run.PDF" gives "pdf"; the comparisons
// below rely on that form.
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

Document ConformanceDocument(const conformance::RunSummary& summary, const std::string& version) {
    Document doc;
    doc.title = std::string("一致性测试报告 — ") + conformance::ProtocolTitle(summary.protocol);
    doc.header = {{"设备", summary.device}};
    std::string parameters;
    for (const auto& [key, value] : summary.parameters)
        parameters += (parameters.empty() ? "" : "，") + key + " = " + value;
    doc.header.emplace_back("参数", parameters);
    doc.header.emplace_back("日期", summary.started);
    doc.header.emplace_back("用时", Duration(summary.durationMs));
    doc.header.emplace_back("Orvo 版本", version);
    // Marks an interrupted run, whose counts cover only the results present.
    if (summary.stopped) doc.header.emplace_back("说明", "测试被停止，未运行全部测试项");

    doc.counts.columns = {"测试项", "通过", "不通过", "不适用", "无结论"};
    // One row, its cells in the order of the headings above; its colour follows the verdict on the
    // whole run.
    doc.counts.rows.push_back(
        {{std::to_string(summary.results.size()), std::to_string(summary.Count(Verdict::Pass)),
          std::to_string(summary.Count(Verdict::Fail)),
          std::to_string(summary.Count(Verdict::NotApplicable)),
          std::to_string(summary.Count(Verdict::Inconclusive))},
         summary.Passed() ? Tone::Good : Tone::Bad});

    Section verdicts;
    verdicts.title = "结论一览";
    Table table;
    table.columns = {"编号", "测试项", "结论", "观察"};
    for (const CaseResult& r : summary.results) {
        table.rows.push_back(
            {{r.info.id, r.info.title, conformance::VerdictText(r.verdict), r.observation},
             ToneOf(r.verdict)});
    }
    verdicts.AddTable(std::move(table));
    doc.sections.push_back(std::move(verdicts));

    // Second pass over the same results, so the detail sections follow the order of the table.
    for (const CaseResult& r : summary.results) {
        Section s;
        s.title = r.info.id + " " + r.info.title + "：" + conformance::VerdictText(r.verdict);
        s.tone = ToneOf(r.verdict);
        s.AddParagraph("检查：" + r.info.rule);
        s.AddParagraph("观察：" + r.observation, ToneOf(r.verdict));
        s.AddFrames(r.frames);
        doc.sections.push_back(std::move(s));
    }
    doc.signatures = {"测试人员", "设备方代表", "审核人员"};
    return doc;
}

// Must accept the same extensions as WriteConformanceReport, or a path could pass here and be
// refused there.
bool IsReportPath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "html" || ext == "htm" || ext == "pdf" || ext == "xml";
}

bool WriteConformanceReport(const conformance::RunSummary& summary, const std::string& version,
                            const std::string& path, std::string& error) {
    const std::string ext = Extension(path);
    if (ext == "html" || ext == "htm")
        return WriteTextFile(path, RenderHtml(ConformanceDocument(summary, version)), error);
    if (ext == "pdf") return WritePdf(ConformanceDocument(summary, version), path, error);
    if (ext == "xml") return WriteTextFile(path, conformance::JUnitXml(summary, version), error);
    // Reached only when no format matched; nothing has been written at this point.
    error = path + "：报告的扩展名应为 .html、.pdf 或 .xml";
    return false;
}

}  // namespace orvo::report
