#pragma once
// The record of a point check (对点记录), the document the customer signs:
// the device, its parameters, the date and the engineer, the counts by kind
// and state, then every listed point with its state, last value, time of the
// first change, time of confirmation and note, the points outside the list,
// and a signature block. Written as .xlsx, PDF (the shared report layer) or
// CSV, the kind following the file's extension.

#include <string>

#include "report/report_document.h"
#include "runtime/protocol.h"
#include "session/point_check.h"

namespace orvo::report {

struct CheckRecordInfo {
    std::string device;      // "IEC 104 127.0.0.1:2404"
    std::string parameters;  // the parameters that number the points
    std::string engineer;
    std::string pointList;  // the file the list came from
    int64_t dateMs = 0;     // when the record was made (epoch ms)
};

// The device and parameters of a protocol's parameter file, the engineer
// of the settings, the date now.
CheckRecordInfo RecordInfoOf(Protocol protocol, const std::string& pointList);

// `forPrint`: the points' tables narrowed to an A4 page (类型, 点号, 名称,
// 状态, 值, 首次变化, 确认时间, 备注; times without the year); the workbook
// and the CSV keep every column.
Document CheckRecord(const CPointCheck& check, const CheckRecordInfo& info, bool forPrint = false);

// Every listed point, then every point outside the list, one line each:
// 类型,点号,地址,名称,状态,值,品质,次数,首次收到,首次变化,确认时间,备注.
// UTF-8 with a byte-order mark, for spreadsheets.
bool WriteCheckCsv(const CPointCheck& check, const std::string& path, std::string& error);

// By the extension (.xlsx, .pdf, .csv, any case); anything else is refused
// with a reason. The PDF needs a QGuiApplication (EnsureGuiApplication).
bool WriteCheckRecord(const CPointCheck& check, const CheckRecordInfo& info,
                      const std::string& path, std::string& error);
// Whether the extension names a kind of record.
bool IsCheckRecordPath(const std::string& path);
// Whether it is a PDF (which needs the application object).
bool IsPdfPath(const std::string& path);

}  // namespace orvo::report
