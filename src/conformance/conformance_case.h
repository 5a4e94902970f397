#pragma once
// One conformance case and what came of it: its id, title and the rule it
// checks in words, the verdict, one sentence of what was observed and the
// frames involved, as the message view shows them.

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::conformance {

enum class Verdict {
    Pass,           // 通过
    Fail,           // 不通过
    NotApplicable,  // 不适用: the device has no such function, by its answer or the test plan
    Inconclusive,   // 无结论: the link failed for another reason
};

// "PASS", "FAIL", "NA", "INCONCLUSIVE": the words of orvo-cli's CASE lines.
const char* VerdictWord(Verdict verdict);
// 通过, 不通过, 不适用, 无结论.
const char* VerdictText(Verdict verdict);

struct CaseInfo {
    std::string id;     // "T104-05"
    std::string title;  // what is checked, in a few words
    std::string rule;   // the rule of the standard it checks, in words
};

struct CaseResult {
    CaseInfo info;
    Verdict verdict = Verdict::Inconclusive;
    std::string observation;          // one sentence
    std::vector<std::string> frames;  // frame lines, oldest first
    int64_t durationMs = 0;
};

}  // namespace orvo::conformance
