// The IEC 101 cases, for the balanced and the unbalanced link.

#include "conformance/conformance_cases.h"

namespace orvo::conformance {

std::span<const CaseDefinition> Iec101CaseTable() {
    return {};
}

}  // namespace orvo::conformance
