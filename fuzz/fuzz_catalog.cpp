// The protocol catalogue reader (protocals.xml) and the property pane's model
// built from it: any text as the catalogue, the shipped parameters beside it,
// every protocol it offers shown in turn.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/property_model.h"
#include "config/protocol_catalog.h"
#include "fuzz_support.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Views views;
    static const std::string dir = [] {
        const std::string d = fuzz::ScratchConfigDir();
        fuzz::WriteFile(d + "protocals.json", fuzz::ShippedConfig("protocals.json"));
        return d;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CProtocolCatalog catalog;
    catalog.Parse(text);
    if (catalog.Names().size() != catalog.Protocols().size()) fuzz::Fail("one name per protocol");

    fuzz::WriteFile(dir + "protocals.xml", text);
    CPropertyModel model;
    for (const CatalogProtocol& protocol : model.Catalog().Protocols()) {
        model.Refresh(protocol.index);
        if (model.Category() != model.Catalog().FindByIndex(protocol.index))
            fuzz::Fail("the first protocol of an index is shown");
        for (const PropertyRow& row : model.Rows()) {
            if (row.item != nullptr && row.kind == KIND_INT_SELECT)
                (void)CPropertyModel::SelectText(*row.item, row.intValue);
        }
    }
    views.Drain();
    return 0;
}
