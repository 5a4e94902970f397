#include "runtime/wnd_info.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "runtime/config_mgr.h"
#include "runtime/trace.h"

namespace orvo {
namespace {

// Lookups run for every post of every frame, so the fixed view types sit in a
// flat table; any other type goes to a map.
struct Registry {
    struct Entry {
        bool used = false;
        platform::Window* window = nullptr;
    };
    static constexpr int32_t kFlat = 16;

    std::shared_mutex lock;
    std::array<Entry, kFlat> flat;
    std::map<int32_t, platform::Window*> others;

    // Whether `type` is registered; `window` is what it registered (maybe null).
    bool Find(int32_t type, platform::Window*& window) const {
        if (type >= 0 && type < kFlat) {
            window = flat[type].window;
            return flat[type].used;
        }
        auto it = others.find(type);
        if (it == others.end()) return false;
        window = it->second;
        return true;
    }
    bool Insert(int32_t type, platform::Window* window) {
        if (type >= 0 && type < kFlat) {
            if (flat[type].used) return false;
            flat[type] = Entry{true, window};
            return true;
        }
        return others.emplace(type, window).second;
    }
    void Erase(int32_t type) {
        if (type >= 0 && type < kFlat) {
            flat[type] = Entry{};
        } else {
            others.erase(type);
        }
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives until the process ends
    return *registry;
}

// The window registered under `type` that can take posts now, or null. Call
// under the registry's shared lock: the window cannot unregister (and be
// destroyed) while the caller holds it. Window::Post never blocks.
platform::Window* PostTarget(const Registry& r, int32_t type) {
    platform::Window* window = nullptr;
    if (!r.Find(type, window) || window == nullptr || !window->HasHandle()) return nullptr;
    return window;
}

// The message is built only once a target is known to exist.
template <class Build>
bool PostTo(int32_t type, Build&& build) {
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> lock(r.lock);
    platform::Window* window = PostTarget(r, type);
    if (window == nullptr) return false;
    window->Post(build());
    return true;
}

void PostText(int32_t type, uint32_t msg, std::string_view text, int32_t colour) {
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> lock(r.lock);
    if (platform::Window* window = PostTarget(r, type)) window->PostText(msg, text, colour);
}

}  // namespace

CWndInfo::CWndInfo() {
    TraceScope scope("CWndInfo::CWndInfo");
}

CWndInfo::CWndInfo(int32_t type, platform::Window* self) : type_(type) {
    TraceScope scope("CWndInfo::CWndInfo");
    if (type_ == 0) return;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(r.lock);
    // The first object of a type keeps it; a later one stays unregistered, so
    // its destruction cannot remove the first one's entry.
    if (!r.Insert(type_, self)) type_ = 0;
}

CWndInfo::~CWndInfo() {
    TraceScope scope("CWndInfo::~CWndInfo");
    Unregister();
}

void CWndInfo::Unregister() {
    if (type_ == 0) return;
    Registry& r = TheRegistry();
    std::unique_lock<std::shared_mutex> lock(r.lock);
    r.Erase(type_);
    type_ = 0;
}

bool CWndInfo::IsRegistered(int32_t type) {
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> lock(r.lock);
    platform::Window* window = nullptr;
    return r.Find(type, window);
}

void CWndInfo::ShowView(int32_t type) {
    TraceScope scope("CWndInfo::ShowView");
    TraceFormat(TRACE_INFO, "show view type:%d", type);
    PostToView(VIEW_MAIN, WM_SHOW_VIEW, type, 0);
    // Opening the message view closes the welcome view.
    if (type == VIEW_MESSAGES) PostToView(VIEW_MAIN, WM_FRAME_NOTIFY, VIEW_WELCOME, 0);
}

void CWndInfo::SetSelectProtocal(int index) {
    TraceScope scope("CWndInfo::SetSelectProtocal");
    TraceFormat(TRACE_INFO, "idx:%d", index);
    if (!IsRegistered(VIEW_PROPERTIES)) {
        TraceLine(TRACE_INFO, "未发现窗口");
        return;
    }
    TraceLine(TRACE_INFO, "发现窗口");
    PostToView(VIEW_PROPERTIES, WM_SELECT_PROTOCOL, index, 0);
}

bool CWndInfo::SaveProjectProperties() {
    TraceScope scope("CWndInfo::SaveProjectProperties");
    platform::Window* pane = nullptr;
    {
        Registry& r = TheRegistry();
        std::shared_lock<std::shared_mutex> lock(r.lock);
        r.Find(VIEW_PROPERTIES, pane);
    }
    if (pane == nullptr || !pane->HasHandle()) return true;
    // Sent on the GUI thread, which alone destroys windows: the pane outlives the call.
    return pane->Send(WM_SAVE_PROPERTIES, 0, 0) != 0;
}

bool CWndInfo::IsMessageViewOpen() {
    return IsRegistered(VIEW_MESSAGES);
}

bool CWndInfo::PostToView(int32_t type, uint32_t msg, intptr_t wParam, intptr_t lParam) {
    return PostTo(type, [&] {
        WindowMessage m;
        m.msg = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        return m;
    });
}

void CWndInfo::PostCommandEvent(const CommandEvent& event) {
    PostTo(VIEW_COMMANDS, [&] {
        WindowMessage m;
        m.msg = WM_COMMAND_EVENT;
        m.payload = event;
        return m;
    });
}

TextBuffer CWndInfo::MakeTextBuffer(std::string_view text, int32_t colour) {
    return MakeTextLine(text, colour);
}

PointUpdate CWndInfo::MakePointUpdate(int32_t kind, int32_t point, double value,
                                      PointValueKind valueKind) {
    PointUpdate u;
    u.kind = kind;
    u.point = point;
    u.valueKind = valueKind;
    u.value = value;
    return u;
}

void CWndInfo::PostOutputText(std::string_view text, int32_t colour) {
    PostText(VIEW_OUTPUT, WM_OUTPUT_TEXT, text, colour);
}

void CWndInfo::PostFrameText(std::string_view text, int32_t colour) {
    PostText(VIEW_MESSAGES, WM_FRAME_TEXT, text, colour);
}

bool CWndInfo::ParseTextWanted() {
    return CConfigMgr::Instance().ParseFlag.load(std::memory_order_relaxed);
}

void CWndInfo::PostParseText(std::string_view text, int32_t colour) {
    if (!ParseTextWanted()) return;
    PostText(VIEW_MESSAGES, WM_FRAME_TEXT, text, colour);
}

void CWndInfo::PostPointUpdate(int32_t kind, int32_t point, double value,
                               PointValueKind valueKind) {
    const PointUpdate update = MakePointUpdate(kind, point, value, valueKind);
    PostPointUpdates(&update, 1);
}

void CWndInfo::PostPointUpdates(const PointUpdate* points, size_t count) {
    if (count == 0) return;
    Registry& r = TheRegistry();
    std::shared_lock<std::shared_mutex> lock(r.lock);
    if (platform::Window* window = PostTarget(r, VIEW_DATA)) window->PostPoints(points, count);
    // Trend charts keep every value, not only the latest the table shows.
    if (platform::Window* trends = PostTarget(r, VIEW_TRENDS)) trends->PostPoints(points, count);
}

}  // namespace orvo
