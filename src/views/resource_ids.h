#pragma once
// Command, pane and resource numbers of the window, and the string-table text
// of each command (prompt and tooltip, separated by a newline). Every QAction
// carries its number as data, so tests trigger commands by number.

#include <cstdint>

namespace orvo::ids {

// Docking panes; the same numbers are the toolbar commands that show them.
constexpr int32_t ID_PANE_PROPERTIES = 32772;
constexpr int32_t ID_PANE_DATA = 32773;
constexpr int32_t ID_PANE_OUTPUT = 32774;

// Main toolbar and frame commands.
constexpr int32_t ID_SELECT_PROTOCOL = 32775;
constexpr int32_t ID_SAVE_PROPERTIES = 32777;
constexpr int32_t ID_PING_TEST = 32778;
constexpr int32_t ID_START_TEST = 32779;
constexpr int32_t ID_STOP_TEST = 32781;
constexpr int32_t ID_MANUAL_INTERROGATION = 32782;
constexpr int32_t ID_MANUAL_CLOCK_SYNC = 32783;
constexpr int32_t ID_REMOTE_CONTROL = 32784;
constexpr int32_t ID_SETPOINT = 32785;
constexpr int32_t ID_CHECK_UPDATE = 32786;
constexpr int32_t ID_TOOL_SETTINGS = 32787;
constexpr int32_t ID_OUTPUT_CLEAR = 32788;
constexpr int32_t ID_FLOAT_WINDOW = 32791;
constexpr int32_t ID_FIX_WINDOW = 32792;
constexpr int32_t ID_CLOSE_ALL_WINDOWS = 32793;

// The 其他命令 menu: read, test, reset process, parameters.
constexpr int32_t ID_OTHER_COMMANDS = 32950;
constexpr int32_t ID_CMD_READ = 32951;
constexpr int32_t ID_CMD_TEST = 32952;
constexpr int32_t ID_CMD_RESET = 32953;
constexpr int32_t ID_CMD_PARAMETER = 32954;
constexpr int32_t ID_CMD_ACTIVATE = 32955;

// Data pane toolbar.
constexpr int32_t ID_DATA_IMPORT = 32796;
constexpr int32_t ID_DATA_EXPORT = 32797;
constexpr int32_t ID_DATA_CLEAR = 32799;
constexpr int32_t ID_DATA_REFRESH = 32801;

// Message view toolbar and context menu.
constexpr int32_t ID_MSG_RESUME = 32802;
constexpr int32_t ID_MSG_PAUSE = 32803;
constexpr int32_t ID_MSG_CLEAR = 32804;
constexpr int32_t ID_MSG_SAVE = 32805;
constexpr int32_t ID_MSG_FIND = 32806;
constexpr int32_t ID_MSG_COPY = 32807;

// Trend charts and link statistics.
constexpr int32_t ID_PANE_STATS = 32850;  // the statistics pane, and the command showing it
constexpr int32_t ID_TREND_CHART = 32851;
constexpr int32_t ID_TREND_ADD = 32852;

// Captures.
constexpr int32_t ID_FILE_OPEN_CAPTURE = 32853;
// The conformance test document.
constexpr int32_t ID_CONFORMANCE = 32854;

// The point check (对点): the document, and its toolbar.
constexpr int32_t ID_POINT_CHECK = 32860;
constexpr int32_t ID_CHECK_IMPORT = 32861;
constexpr int32_t ID_CHECK_EXPORT = 32862;
constexpr int32_t ID_CHECK_CONFIRM = 32863;
constexpr int32_t ID_CHECK_WRONG = 32864;
constexpr int32_t ID_CHECK_NOTE = 32865;
constexpr int32_t ID_CHECK_CONTROL = 32866;
constexpr int32_t ID_CHECK_RESTART = 32867;

// Standard commands.
constexpr int32_t ID_CUSTOMIZE = 35001;
constexpr int32_t ID_FILE_CLOSE = 57602;
constexpr int32_t ID_APP_ABOUT = 57664;
constexpr int32_t ID_APP_EXIT = 57665;
constexpr int32_t ID_VIEW_TOOLBAR = 59392;
constexpr int32_t ID_VIEW_STATUS_BAR = 59393;

// About box button.
constexpr int32_t IDC_DOWNLOAD_PAGE = 1018;

// String-table texts: "prompt\ntooltip". The pane titles and the tooltips
// are the first and second parts.
struct CommandText {
    int32_t id;
    const char* text;
};

inline constexpr CommandText kCommandTexts[] = {
    {ID_PANE_PROPERTIES, "参数窗口\n参数窗口"},
    {ID_PANE_DATA, "数据窗口\n数据窗口"},
    {ID_PANE_OUTPUT, "输出窗口\n输出窗口"},
    {ID_SELECT_PROTOCOL, "选择协议\n选择协议"},
    {ID_SAVE_PROPERTIES, "保存参数\n保存参数"},
    {ID_PING_TEST, "Ping测试\nPing测试"},
    {ID_START_TEST, "启动测试\n启动测试"},
    {ID_STOP_TEST, "停止测试\n停止测试"},
    {ID_MANUAL_INTERROGATION, "手动总招\n手动总招"},
    {ID_MANUAL_CLOCK_SYNC, "手动对时\n手动对时"},
    {ID_REMOTE_CONTROL, "遥控操作\n遥控操作"},
    {ID_SETPOINT, "遥调操作\n遥调操作"},
    {ID_OTHER_COMMANDS, "其他命令\n读、测试、复位进程与参数命令"},
    {ID_CMD_READ, "读命令\n读命令"},
    {ID_CMD_TEST, "测试命令\n测试命令"},
    {ID_CMD_RESET, "复位进程命令\n复位进程命令"},
    {ID_CMD_PARAMETER, "测量值参数\n测量值参数"},
    {ID_CMD_ACTIVATE, "参数激活\n参数激活"},
    {ID_CHECK_UPDATE, "检查更新\n检查更新"},
    {ID_TOOL_SETTINGS, "工具设置\n工具设置"},
    {ID_OUTPUT_CLEAR, "清空\n清空"},
    {ID_DATA_IMPORT, "导入点表\n导入点表"},
    {ID_DATA_EXPORT, "导出点表\n导出点表"},
    {ID_DATA_CLEAR, "清空数据\n清空数据"},
    {ID_DATA_REFRESH, "刷新数据\n刷新数据"},
    {ID_MSG_RESUME, "继续显示报文\n继续显示报文"},
    {ID_MSG_PAUSE, "暂停显示报文\n暂停显示报文"},
    {ID_MSG_CLEAR, "清空报文\n清空报文"},
    {ID_MSG_SAVE, "保存报文\n保存报文"},
    {ID_MSG_FIND, "查找报文\n查找报文"},
    {ID_MSG_COPY, "解析报文\n解析报文"},
    {ID_APP_ABOUT, "关于\n关于"},
    {ID_PANE_STATS, "统计窗口\n统计窗口"},
    {ID_TREND_CHART, "趋势图\n所选点的趋势图"},
    {ID_TREND_ADD, "添加到趋势图\n把所选点加入打开的趋势图"},
    {ID_CONFORMANCE, "一致性测试\n按测试计划检查设备对规约的遵守，并生成报告"},
    {ID_FILE_OPEN_CAPTURE, "打开报文捕获文件，按实际运行的方式解析其中的报文\n打开报文文件"},
    {ID_POINT_CHECK, "对点\n按点表逐点核对设备"},
    {ID_CHECK_IMPORT, "导入点表\n导入设备的点表（Excel 或 CSV）"},
    {ID_CHECK_EXPORT, "导出记录\n导出对点记录（Excel、PDF 或 CSV）"},
    {ID_CHECK_CONFIRM, "确认\n所选点核对无误（空格）"},
    {ID_CHECK_WRONG, "有误\n所选点有误（Delete）"},
    {ID_CHECK_NOTE, "备注\n所选点的备注（回车）"},
    {ID_CHECK_CONTROL, "遥控\n对所选遥控点遥控，并核对反馈点"},
    {ID_CHECK_RESTART, "重新对点\n清除所有点的值与标记，重新开始对点"},
};

// The string-table text of a command; empty when it has none.
constexpr const char* CommandTextOf(int32_t id) {
    for (const auto& entry : kCommandTexts) {
        if (entry.id == id) return entry.text;
    }
    return "";
}

}  // namespace orvo::ids
