/*
 * Turns the catalogue's XML text into a vector of protocol entries, each with its items and
 * options, and answers lookups on them. Load reads a file and hands the text to Parse, which walks
 * root, protocols, items and select options with the same ForEachFrom helper. Attributes pass
 * through small readers that give a default for what is missing, and numbers go through
 * ParseNumber, which saturates instead of failing. A bad or absent attribute therefore never
 * rejects an entry; only a missing root makes Parse return false.
 */
#include "config/protocol_catalog.h"

#include <tinyxml2.h>

#include <cstring>
#include <limits>

#include "config/text_util.h"
#include "runtime/config_mgr.h"

namespace orvo {
namespace {

struct KindKeyword {
    const char* keyword;
    ItemKind kind;
};

// Tested in this order, each over its own length only.
constexpr KindKeyword kKindKeywords[] = {
    {"int_bool", KIND_INT_BOOL},         {"int_select", KIND_INT_SELECT},
    {"int_edit", KIND_INT_EDIT},         {"float_edit", KIND_FLOAT_EDIT},
    {"string_edit", KIND_STRING_EDIT},   {"string_ip", KIND_STRING_IP},
    {"other_button", KIND_OTHER_BUTTON},
};

using config_text::IsBlank;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the number; `hex` tells which form was read. The magnitude
// saturates at the largest 64-bit value: more digits never wrap around.
uint64_t ParseNumber(const char* p, bool& hex, bool& negative) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    hex = false;
    negative = false;
    if (p == nullptr) return 0;
    while (IsBlank(*p)) ++p;
    // The prefix is looked for before a sign, so "-0x10" takes the decimal path and stops at the x
    // with 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hex = true;
        p += 2;
        uint64_t v = 0;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) {
            // Above kMax >> 4 a further shift would push out the top four bits; once at kMax the
            // value stays there, since kMax is itself above that limit.
            v = v > (kMax >> 4) ? kMax : (v << 4) | static_cast<uint64_t>(d);
        }
        return v;
    }
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        // The test is made before multiplying: with v at 1844674407370955161 a digit 5 still gives
        // exactly kMax, while a 6 saturates.
        v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
    }
    return v;
}

const char* Attr(const tinyxml2::XMLElement* e, const char* name) {
    return e->Attribute(name);
}

// Keeps a missing attribute apart from an empty one: caption="" gives an empty string, no caption
// gives nullopt.
std::optional<std::string> OptionalAttr(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string TextAttr(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v != nullptr ? std::string(v) : std::string();
}

// The first child named `first`, then every later sibling element whatever its name.
template <class F>
void ForEachFrom(const tinyxml2::XMLElement* parent, const char* first, F&& f) {
    // With no child of that name f never runs, and elements ahead of the first match are passed
    // over.
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(first); e != nullptr;
         e = e->NextSiblingElement()) {
        f(e);
    }
}

CatalogItem ReadItem(const tinyxml2::XMLElement* e) {
    CatalogItem item;
    item.caption = OptionalAttr(e, "caption");
    item.desc = TextAttr(e, "desc");
    item.dataKey = OptionalAttr(e, "data_key");
    item.defValue = TextAttr(e, "def_value");
    item.dataType = OptionalAttr(e, "data_type");
    item.kind = ItemKindOf(Attr(e, "data_type"));
    item.secret = CatalogNumber32(Attr(e, "secret")) != 0;
    ForEachFrom(e, "select", [&](const tinyxml2::XMLElement* s) {
        item.options.push_back({TextAttr(s, "caption"), CatalogNumber32(Attr(s, "value"))});
    });
    return item;
}

}  // namespace

ItemKind ItemKindOf(const char* dataType) {
    if (dataType == nullptr) return KIND_NONE;
    for (const KindKeyword& k : kKindKeywords) {
        // A type shorter than the keyword fails at its terminating NUL, so "int" matches none.
        if (std::strncmp(dataType, k.keyword, std::strlen(k.keyword)) == 0) return k.kind;
    }
    return KIND_NONE;
}

int64_t CatalogNumber64(const char* text) {
    bool hex, negative;
    uint64_t v = ParseNumber(text, hex, negative);
    if (hex) return static_cast<int64_t>(v);  // the bit pattern: 0xFFFFFFFFFFFFFFFF is -1
    if (negative) {
        // 2^63 cannot be negated as an int64_t, so magnitudes from there up give the minimum
        // directly.
        return v >= (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(v);
    }
    return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(v);
}

int32_t CatalogNumber32(const char* text) {
    bool hex, negative;
    uint64_t v = ParseNumber(text, hex, negative);
    // Hex keeps the low 32 bits rather than clamping: "0x100000005" gives 5, while the same number
    // in decimal, 4294967301, gives 2147483647.
    if (hex) return static_cast<int32_t>(static_cast<uint32_t>(v));  // 0xFFFFFFFF is -1
    int64_t s = CatalogNumber64(text);
    if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

bool CProtocolCatalog::Parse(std::string_view xml) {
    // Cleared first, so a failed parse leaves an empty catalogue and not the previous one; it also
    // invalidates pointers that FindByIndex gave out.
    protocols_.clear();
    tinyxml2::XMLDocument doc;
    doc.Parse(xml.data(), xml.size());  // errors are not reported; what survives is used
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (root == nullptr) return false;
    ForEachFrom(root, "protocal", [&](const tinyxml2::XMLElement* e) {
        CatalogProtocol p;
        p.name = TextAttr(e, "name");
        p.index = CatalogNumber32(Attr(e, "index"));
        p.caption = OptionalAttr(e, "caption");
        p.dataKey = OptionalAttr(e, "data_key");
        p.ping = CatalogNumber32(Attr(e, "ping"));
        p.start = CatalogNumber64(Attr(e, "start"));
        ForEachFrom(e, "item",
                    [&](const tinyxml2::XMLElement* i) { p.items.push_back(ReadItem(i)); });
        protocols_.push_back(std::move(p));
    });
    return true;
}

bool CProtocolCatalog::Load(const std::string& path) {
    return Parse(CConfigMgr::ReadConfigText(path));
}

const CatalogProtocol* CProtocolCatalog::FindByIndex(int32_t index) const {
    for (const CatalogProtocol& p : protocols_) {
        if (p.index == index) return &p;
    }
    return nullptr;
}

std::vector<std::string> CProtocolCatalog::Names() const {
    std::vector<std::string> names;
    names.reserve(protocols_.size());
    for (const CatalogProtocol& p : protocols_) names.push_back(p.name);
    return names;
}

void LoadProtocolNames(std::vector<std::string>& list) {
    CProtocolCatalog catalog;
    // The result is not looked at: without a root the catalogue is empty, and so is the list.
    catalog.Load(CConfigMgr::Instance().CatalogPath());
    list = catalog.Names();
}

}  // namespace orvo
