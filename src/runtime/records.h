#pragma once
// Window message numbers, view types, line colours and the result outcomes that
// the masters post to the command dialogs.

#include <cstdint>

#include "iec60870/records.h"

namespace orvo {

constexpr uint32_t WM_USER = 1024;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_QUIT = 0x0012;

constexpr uint32_t WM_SHOW_VIEW = 1026;        // main frame; wParam = ViewType to show
constexpr uint32_t WM_FRAME_NOTIFY = 1027;     // main frame; wParam = ViewType to close
constexpr uint32_t WM_SELECT_PROTOCOL = 1028;  // property pane; wParam = protocol index
constexpr uint32_t WM_POINT_UPDATE = 1029;     // data pane; payload PointUpdate
constexpr uint32_t WM_FRAME_TEXT = 1030;       // message view; payload TextBuffer
constexpr uint32_t WM_SAVE_PROPERTIES = 1033;  // property pane, sent; non-zero = valid and saved
constexpr uint32_t WM_COMMAND_EVENT = 1034;    // command followers; payload CommandEvent
constexpr uint32_t WM_LINK_STATUS = 1035;      // main frame; wParam 1 = the link came up, 0 = down
constexpr uint32_t WM_MASTER_ENDED = 1036;     // main frame; a master being stopped has ended
constexpr uint32_t WM_OUTPUT_TEXT = 1124;      // output pane; payload TextBuffer

enum ViewType : int32_t {
    VIEW_NONE = 0,
    VIEW_MAIN = 1,
    VIEW_WELCOME = 3,
    VIEW_MESSAGES = 4,
    VIEW_PROPERTIES = 5,
    VIEW_OUTPUT = 6,
    VIEW_DATA = 7,
    VIEW_IEC104_THREAD = 8,
    VIEW_TRENDS = 9,  // the samples kept for trend charts (takes point posts)
    // Whoever follows the operator's commands (the open command dialog, the
    // headless run, a test): takes WM_COMMAND_EVENT.
    VIEW_COMMANDS = 10,
};

// COLORREF values (0x00BBGGRR) of posted lines.
constexpr int32_t COLOR_RED = 0x0000FF;    // failures, refusals, time-outs; received frames
constexpr int32_t COLOR_BLUE = 0xFF0000;   // actions and state changes; sent frames
constexpr int32_t COLOR_GREEN = 0x008000;  // successes and confirmations
constexpr int32_t COLOR_BLACK = 0x000000;  // decoded frame text

}  // namespace orvo
