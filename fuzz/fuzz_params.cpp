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
#include "runtime/run_sink.h"

using namespace orvo;

namespace {

// Names and texts in UTF-8, and no NUL in a name: what the writer keeps as it
// is. (It replaces bytes that are not UTF-8, including a lone surrogate the
// reader decoded, and cuts a name at a NUL.)
bool WriterKeepsAsItIs(const Json::Value& v) {
    if (v.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        v.getString(&begin, &end);
        return platform::IsValidUtf8(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
    if (v.isObject()) {
        for (const std::string& name : v.getMemberNames()) {
            if (name.find('\0') != std::string::npos || !platform::IsValidUtf8(name)) return false;
            if (!WriterKeepsAsItIs(v[name])) return false;
        }
    }
    if (v.isArray()) {
        for (const Json::Value& e : v)
            if (!WriterKeepsAsItIs(e)) return false;
    }
    return true;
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
        // document, for all the writer keeps as it is.
        if (WriterKeepsAsItIs(doc)) {
            Json::Value again;
            if (!ParseParamText(StyledParamText(doc), again))
                fuzz::Fail("saved text does not parse");
            if (!(again == doc)) fuzz::Fail("saved text reads back different");
        }
        // Start creates the master from the document; nothing is started here.
        const std::shared_ptr<CRunSink> sink = CRunSink::Registered();
        CreateIec104Master(doc, sink);
        CreatePh101SlotMaster(doc, sink);
        CreateIec101SlotMaster(doc, sink);
    }

    fuzz::WriteFile(dir + "protocals.json", text);
    CPropertyModel model;
    for (int index = 0; index < 3; ++index) model.Refresh(index);
    views.Drain();
    return 0;
}
