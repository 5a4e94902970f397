#pragma once
// The three masters the tool plays, and the names each goes by: its value of
// --protocol on the command lines, and its object in the parameter file. The
// enum's value is the master's position in the protocol selector, which the
// catalogue lists in this order.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace orvo {

enum class Protocol {
    Iec104 = 0,
    Iec101Balanced = 1,
    Iec101Unbalanced = 2,
};

inline constexpr size_t kProtocolCount = 3;

struct ProtocolNames {
    Protocol protocol;
    std::string_view option;   // --protocol of orvo, orvo-cli and orvo-outstation
    std::string_view dataKey;  // the master's object in protocals.json
};

inline constexpr std::array<ProtocolNames, kProtocolCount> kProtocolNames{{
    {Protocol::Iec104, "104", "iec104_master"},
    {Protocol::Iec101Balanced, "ph101", "ph101_master"},
    {Protocol::Iec101Unbalanced, "iec101", "iec101_master"},
}};

// Looked up by the enum's value.
static_assert(kProtocolNames[0].protocol == Protocol::Iec104 &&
              kProtocolNames[1].protocol == Protocol::Iec101Balanced &&
              kProtocolNames[2].protocol == Protocol::Iec101Unbalanced);

constexpr const ProtocolNames& NamesOf(Protocol protocol) {
    return kProtocolNames[static_cast<size_t>(protocol)];
}
constexpr std::string_view OptionName(Protocol protocol) {
    return NamesOf(protocol).option;
}
constexpr const char* DataKey(Protocol protocol) {
    return NamesOf(protocol).dataKey.data();  // the literals above end in NUL
}
constexpr bool IsIec101(Protocol protocol) {
    return protocol != Protocol::Iec104;
}
constexpr int PositionOf(Protocol protocol) {
    return static_cast<int>(protocol);
}

// The master at a selector position; none for a position the catalogue may
// list beyond the three.
constexpr std::optional<Protocol> ProtocolAt(int position) {
    if (position < 0 || position >= static_cast<int>(kProtocolCount)) return std::nullopt;
    return static_cast<Protocol>(position);
}

constexpr std::optional<Protocol> ProtocolFromOption(std::string_view option) {
    for (const ProtocolNames& names : kProtocolNames) {
        if (names.option == option) return names.protocol;
    }
    return std::nullopt;
}

constexpr std::optional<Protocol> ProtocolFromDataKey(std::string_view dataKey) {
    for (const ProtocolNames& names : kProtocolNames) {
        if (names.dataKey == dataKey) return names.protocol;
    }
    return std::nullopt;
}

}  // namespace orvo
