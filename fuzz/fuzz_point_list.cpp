// Point lists: any bytes as a workbook (.xlsx, through libzip and tinyxml2)
// or a CSV file. Whatever reads is kept as the window keeps it and read back:
// the same points must come back, and every row is either a point or a
// problem with a reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/point_list.h"
#include "config/xlsx_reader.h"
#include "fuzz_support.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchConfigDir() + "point_list_fuzz.json";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    xlsx::Workbook book;
    std::string error;
    if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        if (!xlsx::ReadWorkbookBytes(bytes, book, error) && error.empty()) {
            fuzz::Fail("a workbook refused without a reason");
        }
    } else {
        book.sheets.push_back(ReadCsvSheet(bytes, std::string()));
    }
    const PointList list = ReadPointList(book, DetectMapping(book), kDefaultBases);
    for (const ListProblem& p : list.problems) {
        if (p.reason.empty()) fuzz::Fail("a problem without a reason");
    }
    if (!SavePointList(path, list)) fuzz::Fail("cannot save");
    PointList back;
    if (!LoadPointList(path, back)) fuzz::Fail("cannot load");
    if (back.points.size() != list.points.size()) fuzz::Fail("points lost on a save and a load");
    for (size_t i = 0; i < list.points.size(); ++i) {
        const ListedPoint& a = list.points[i];
        const ListedPoint& b = back.points[i];
        if (a.kind != b.kind || a.point != b.point || a.address != b.address || a.name != b.name ||
            a.states != b.states || a.feedback != b.feedback || a.hasLimits != b.hasLimits) {
            fuzz::Fail("a point changed on a save and a load");
        }
        if (back.Find(a.kind, a.point) != static_cast<int>(i)) fuzz::Fail("index lost");
    }
    return 0;
}
