#pragma once
// The protocol catalogue (protocals.xml): which protocols the tool offers and,
// for each, its parameters with label, help text, editor kind, default value
// and options. Written by hand and only ever read.
//
// Reading rules: the protocol entries are the root's child elements from the
// first `protocal` on (every later sibling counts, whatever its name); items
// and options likewise from the first `item` and the first `select` on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// Editor kind of an item, numbered as in the Refresh trace line.
enum ItemKind : int {
    KIND_NONE = -1,
    KIND_INT_BOOL = 0,
    KIND_INT_SELECT = 1,
    KIND_INT_EDIT = 2,
    KIND_FLOAT_EDIT = 3,
    KIND_STRING_EDIT = 4,
    KIND_STRING_IP = 5,
    KIND_OTHER_BUTTON = 6,
};

// The kind whose keyword the data type begins with, tried in the fixed order
// above ("int_editable" is int_edit); none for a missing or unknown type.
ItemKind ItemKindOf(const char* dataType);

// A number attribute: decimal, or hexadecimal after "0x"/"0X" (leading white
// space allowed); reading stops at the first character that cannot continue
// the number; 0 when the text does not begin with one or is missing.
int64_t CatalogNumber64(const char* text);
int32_t CatalogNumber32(const char* text);

struct CatalogOption {
    std::string caption;
    int32_t value = 0;
};

struct CatalogItem {
    std::optional<std::string> caption;
    std::string desc;
    std::optional<std::string> dataKey;  // none: the item is shown but never stored
    std::string defValue;
    std::optional<std::string> dataType;
    ItemKind kind = KIND_NONE;
    std::vector<CatalogOption> options;
    // secret="1": a passphrase; the pane shows it masked, traces never show it.
    bool secret = false;
};

struct CatalogProtocol {
    std::string name;
    int32_t index = 0;
    std::optional<std::string> caption;
    std::optional<std::string> dataKey;  // none: none of its items is stored
    int32_t ping = 0;
    int64_t start = 0;
    std::vector<CatalogItem> items;
};

class CProtocolCatalog {
public:
    // Parses catalogue text. Errors are not reported: an error inside the root
    // element leaves no root, hence no protocols. True when a root was found.
    bool Parse(std::string_view xml);
    // Reads the file with ReadConfigText and parses it; a missing file gives no protocols.
    bool Load(const std::string& path);

    const std::vector<CatalogProtocol>& Protocols() const { return protocols_; }
    // The first entry whose index matches; later duplicates are never found.
    const CatalogProtocol* FindByIndex(int32_t index) const;
    std::vector<std::string> Names() const;

private:
    std::vector<CatalogProtocol> protocols_;
};

// Replaces the list with the protocol names of the catalogue at CatalogPath,
// in catalogue order (empty text for an entry without a name).
void LoadProtocolNames(std::vector<std::string>& list);

}  // namespace orvo
