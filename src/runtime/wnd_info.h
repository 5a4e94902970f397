#pragma once
// The window registry: windows register under a fixed ViewType, and any thread
// reports to them through the posting operations below. The registry is
// locked, so a lookup can never race a registration or a removal, and a
// window that unregisters waits until no post to it is in flight.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/records.h"
#include "runtime/window_message.h"

namespace orvo {

class CWndInfo {
public:
    // No registration (type 0): for objects that only use the posting operations.
    CWndInfo();
    // Registers `self` under `type` unless the type is taken (then nothing
    // changes and this object stays unregistered: ViewTypeOf() is 0).
    // A null `self` registers the type without a window; nothing can be posted to it.
    CWndInfo(int32_t type, platform::Window* self);
    virtual ~CWndInfo();
    CWndInfo(const CWndInfo&) = delete;
    CWndInfo& operator=(const CWndInfo&) = delete;

    int32_t ViewTypeOf() const { return type_; }
    // Removes this object's entry now. Windows call it first thing in their
    // destructor, so that no post reaches a half-destroyed object; the base
    // destructor then finds nothing left to do.
    void Unregister();

    static void ShowView(int32_t type);
    static void SetSelectProtocal(int index);
    static bool SaveProjectProperties();
    static bool IsMessageViewOpen();
    static bool IsRegistered(int32_t type);

    static void PostOutputText(std::string_view text, int32_t colour);
    static void PostFrameText(std::string_view text, int32_t colour);
    // Whether PostParseText would show anything now: callers that format a
    // line per point check it first, so a flood costs no formatting while off.
    static bool ParseTextWanted();
    static void PostParseText(std::string_view text,
                              int32_t colour);  // only while ParseFlag is set
    static void PostPointUpdate(int32_t kind, int32_t point, double value,
                                PointValueKind valueKind);
    // The points of one ASDU at once (one lookup, one post), each arriving as
    // its own WM_POINT_UPDATE.
    static void PostPointUpdates(const PointUpdate* points, size_t count);

    // A command sent, refused or answered, to whoever follows the commands
    // (VIEW_COMMANDS) as WM_COMMAND_EVENT; nothing when nobody does.
    static void PostCommandEvent(const CommandEvent& event);

    // Posts a plain message to a registered window; false when it is absent.
    static bool PostToView(int32_t type, uint32_t msg, intptr_t wParam, intptr_t lParam);

    // The TextBuffer a text post carries: the text with CR LF appended.
    static TextBuffer MakeTextBuffer(std::string_view text, int32_t colour);
    // A value without quality, cause or time tag.
    static PointUpdate MakePointUpdate(int32_t kind, int32_t point, double value,
                                       PointValueKind valueKind);

private:
    int32_t type_ = 0;
};

}  // namespace orvo
