#pragma once
// The filters of every file dialog the program opens, one place each, in the
// form FileDialogRequest takes ("描述|模式;模式|...||").

namespace orvo::gui::file_filters {

inline constexpr const char* kCapture =
    "报文捕获文件 (*.pcap;*.pcapng;*.cap)|*.pcap;*.pcapng;*.cap|所有文件 (*.*)|*.*||";
inline constexpr const char* kText = "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*||";
inline constexpr const char* kCsv = "CSV文件 (*.csv)|*.csv|所有文件 (*.*)|*.*||";
inline constexpr const char* kPng = "PNG图片 (*.png)|*.png|所有文件 (*.*)|*.*||";

inline constexpr const char* kAll[] = {kCapture, kText, kCsv, kPng};

}  // namespace orvo::gui::file_filters
