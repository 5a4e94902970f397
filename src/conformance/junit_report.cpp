/*
 * Builds the XML tree in memory from a finished run summary and prints it to a string. The suite's
 * attributes and properties come first, then one element per result, in the order the cases ran.
 * Elements are created by the document and owned by it, so they are attached but never deleted
 * here.
 */
#include "conformance/junit_report.h"

#include <tinyxml2.h>

#include <cstdio>

namespace orvo::conformance {

namespace {

// Milliseconds as seconds with three decimals: 1234 becomes "1.234", 50 becomes "0.050".
std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

std::string JUnitXml(const RunSummary& summary, const std::string& version) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    tinyxml2::XMLElement* suites = doc.NewElement("testsuites");
    doc.InsertEndChild(suites);
    tinyxml2::XMLElement* suite = doc.NewElement("testsuite");
    suites->InsertEndChild(suite);
    const std::string name = std::string("Orvo 一致性测试 ") + ProtocolTitle(summary.protocol);
    suites->SetAttribute("name", name.c_str());
    suite->SetAttribute("name", name.c_str());
    // Passed cases have no attribute of their own; they are what remains of tests after failures,
    // errors and skipped are taken off.
    suite->SetAttribute("tests", static_cast<int>(summary.results.size()));
    suite->SetAttribute("failures", summary.Count(Verdict::Fail));
    suite->SetAttribute("errors", summary.Count(Verdict::Inconclusive));
    suite->SetAttribute("skipped", summary.Count(Verdict::NotApplicable));
    suite->SetAttribute("time", Seconds(summary.durationMs).c_str());
    // JUnit's timestamp is ISO 8601.
    std::string timestamp = summary.started;
    // Index 10 is the space between date and time, so "2000-01-02 03:04:05" becomes
    // "2000-01-02T03:04:05". The size check keeps the write inside a shorter or empty string.
    if (timestamp.size() > 10) timestamp[10] = 'T';
    suite->SetAttribute("timestamp", timestamp.c_str());
    tinyxml2::XMLElement* properties = doc.NewElement("properties");
    suite->InsertEndChild(properties);
    auto property = [&](const std::string& key, const std::string& value) {
        tinyxml2::XMLElement* p = doc.NewElement("property");
        p->SetAttribute("name", key.c_str());
        p->SetAttribute("value", value.c_str());
        properties->InsertEndChild(p);
    };
    property("设备", summary.device);
    property("版本", version);
    for (const auto& [key, value] : summary.parameters) property(key, value);
    for (const CaseResult& r : summary.results) {
        tinyxml2::XMLElement* test = doc.NewElement("testcase");
        suite->InsertEndChild(test);
        test->SetAttribute("classname", ProtocolTitle(summary.protocol));
        test->SetAttribute("name", (r.info.id + " " + r.info.title).c_str());
        test->SetAttribute("time", Seconds(r.durationMs).c_str());
        // Stays null for a pass, which then gets no verdict element; a testcase without one counts
        // as passed in JUnit.
        const char* kind = nullptr;
        switch (r.verdict) {
            case Verdict::Fail:
                kind = "failure";
                break;
            case Verdict::Inconclusive:
                kind = "error";
                break;
            case Verdict::NotApplicable:
                kind = "skipped";
                break;
            case Verdict::Pass:
                break;
        }
        if (kind) {
            tinyxml2::XMLElement* e = doc.NewElement(kind);
            e->SetAttribute("message", r.observation.c_str());
            // A failure or an error carries the rule the case checks as its text; a skipped case
            // has only the message.
            if (r.verdict != Verdict::NotApplicable) e->SetText(r.info.rule.c_str());
            test->InsertEndChild(e);
        }
        tinyxml2::XMLElement* out = doc.NewElement("system-out");
        // The observation is repeated here because a passed case has no message attribute to hold
        // it.
        out->SetText((r.observation + "\n" + Joined(r.frames)).c_str());
        test->InsertEndChild(out);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStr points into the printer's own buffer; the conversion to std::string copies it before
    // the printer is destroyed.
    return printer.CStr();
}

}  // namespace orvo::conformance
