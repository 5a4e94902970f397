// The parameter file (protocals.json) as each of its readers takes it: the
// property pane's model beside the shipped catalogue, the masters created by
// Start for each protocol, and the writer's text read back.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/param_file.h"
#include "config/property_model.h"
#include "fuzz_support.h"
#include "iec101/iec101_master_factory.h"
#include "iec104/iec104_master_factory.h"
#include "platform/text_encoding.h"

using namespace orvo;

namespace {

bool IsPlainJsonText(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    }
    return platform::IsValidUtf8(text) && text.find("\\u0000") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Views views;
    static const std::string dir = [] {
        const std::string d = fuzz::ScratchConfigDir();
        fuzz::WriteFile(d + "protocals.xml", fuzz::ShippedConfig("protocals.xml"));
        return d;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Json::Value doc;
    if (ParseParamText(text, doc)) {
        // A save writes the whole document back; reading that gives the same
        // document. Only for JSON text as such: UTF-8 without raw control
        // characters, which the reader lets through and the writer does not
        // keep, and without a NUL in a name, which the writer cuts the name at.
        if (IsPlainJsonText(text)) {
            Json::Value again;
            if (!ParseParamText(StyledParamText(doc), again))
                fuzz::Fail("saved text does not parse");
            if (!(again == doc)) fuzz::Fail("saved text reads back different");
        }
        // Start creates the master from the document; nothing is started here.
        CreateIec104Master(doc);
        CreatePh101SlotMaster(doc);
        CreateIec101SlotMaster(doc);
    }

    fuzz::WriteFile(dir + "protocals.json", text);
    CPropertyModel model;
    for (int index = 0; index < 3; ++index) model.Refresh(index);
    views.Drain();
    return 0;
}
