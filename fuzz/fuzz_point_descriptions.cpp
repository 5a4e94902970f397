// Point description files (yx.csv ...): any bytes as a file, UTF-8 or GBK,
// quoted or not. What was read is written as the pane saves it and read back:
// the same descriptions must come back (line breaks inside a description
// become blanks, since every record is one line).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/point_descriptions.h"
#include "fuzz_support.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchConfigDir() + "yx.csv";
    DescriptionMap read;
    ReadDescriptions(std::string_view(reinterpret_cast<const char*>(data), size), read);

    if (!SaveDescriptionFile(path, read)) fuzz::Fail("cannot save");
    DescriptionMap again;
    if (!LoadDescriptionFile(path, again)) fuzz::Fail("cannot load");
    for (auto& [point, text] : read) {
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
    }
    if (again != read) fuzz::Fail("descriptions changed on a save and a load");
    return 0;
}
