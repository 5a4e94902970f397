/*
 * Turns a verdict into its fixed English word or its Chinese text. Inconclusive leaves each switch
 * for the final return, so a value outside the enum reads as inconclusive too instead of running
 * off the end.
 */
#include "conformance/conformance_case.h"

namespace orvo::conformance {

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::Fail:
            return "FAIL";
        case Verdict::NotApplicable:
            return "NA";
        case Verdict::Inconclusive:
            break;
    }
    return "INCONCLUSIVE";
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "通过";
        case Verdict::Fail:
            return "不通过";
        case Verdict::NotApplicable:
            return "不适用";
        case Verdict::Inconclusive:
            break;
    }
    return "无结论";
}

}  // namespace orvo::conformance
