#include "app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "app/about_dlg.h"
#include "app/conformance_view.h"
#include "app/customize_dlg.h"
#include "app/download_page.h"
#include "app/frame_widgets.h"
#include "app/icons.h"
#include "app/ping_test.h"
#include "config/protocol_catalog.h"
#include "config/tool_settings.h"
#include "dialogs/dlg_other_command.h"
#include "platform/process.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "views/command_action.h"
#include "views/logger_view.h"
#include "views/pane_data.h"
#include "views/pane_properties.h"
#include "views/resource_ids.h"

namespace orvo::gui {

using namespace ids;

namespace {

// Without a screen to fit (no layout file and no screen known).
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 800;
// The side panes' first widths: the data pane shows 点号 through 品质 (the
// value, its update time and quality) without scrolling on a 1366 px screen.
constexpr int kPropertiesWidth = 260;
constexpr int kLinkRefreshMs = 250;
constexpr int kDataWidth = 470;

// Prompt (status bar) and tooltip of a command: the two parts of its string-table text.
QStringList CommandParts(int32_t id) {
    const QString text = QString::fromUtf8(CommandTextOf(id));
    return text.isEmpty() ? QStringList() : text.split('\n');
}

QString PaneTitle(int32_t id) {
    const QStringList parts = CommandParts(id);
    return parts.isEmpty() ? QString() : parts.front();
}

}  // namespace

CMainFrame::CMainFrame(MainFrameOptions options)
    : options_(std::move(options)),
      window_(VIEW_MAIN, this, [this](std::vector<WindowMessage>& batch) {
          for (const WindowMessage& m : batch) {
              if (m.msg == WM_SHOW_VIEW) ShowView(static_cast<int32_t>(m.wParam));
              if (m.msg == WM_FRAME_NOTIFY) CloseView(static_cast<int32_t>(m.wParam));
              if (m.msg == WM_LINK_STATUS) run_->OnLinkReport(m.wParam != 0);
              if (m.msg == WM_MASTER_ENDED) OnMasterEnded(false);
          }
      }) {
    TraceScope scope("CMainFrame::CMainFrame");
    layoutPath_ =
        options_.layoutPath.empty() ? LayoutPathFor(platform::ProgramPath()) : options_.layoutPath;
    setObjectName("CMainFrame");
    setWindowIcon(AppIcon());
    setAccessibleName("Orvo");
    setDockNestingEnabled(true);
    // The data pane, docked first, runs the full height of the right side; the
    // output pane spans what is left of the bottom.
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);

    control_.saveProperties = [] { return CWndInfo::SaveProjectProperties(); };
    control_.onValidationFailed = [this] {
        validationFailed_ = true;
        ShowPane(ID_PANE_OUTPUT);
    };
    run_ = new CRunController(control_, this);
    stopTimer_ = new QTimer(this);
    stopTimer_->setSingleShot(true);
    connect(stopTimer_, &QTimer::timeout, this, [this] { OnMasterEnded(true); });

    CreateStatusBar();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreatePanes();
    ShowListNames();
    CreateDocumentArea();
    // The actions, the status bar and the panes follow the run; nothing polls.
    connect(run_, &CRunController::commandsChanged, this, &CMainFrame::ApplyCommandStates);
    connect(run_, &CRunController::linkStatusChanged, this, &CMainFrame::ShowLinkStatus);
    // While a link is re-established its reason and countdown change by the second.
    linkTimer_ = new QTimer(this);
    linkTimer_->setInterval(kLinkRefreshMs);
    connect(linkTimer_, &QTimer::timeout, this, [this] { ShowLinkStatus(run_->Link()); });
    connect(run_, &CRunController::runningChanged, this, [this](bool running) {
        if (running) {
            linkTimer_->start();
            // The message view shows the run from here on, not a capture read before.
            if (auto* view = qobject_cast<CLoggerView*>(DocumentView(DocKind::Messages))) {
                view->SetSource({});
            }
            // The tables still show the previous run's values: grey or gone.
            if (auto* data = qobject_cast<CPaneData*>(PaneWindow(ID_PANE_DATA))) {
                data->OnRunStarted(CToolSettings::LoadStaleValues());
            }
        } else {
            linkTimer_->stop();
        }
    });
    connect(run_, &CRunController::runningChanged, this, [this](bool running) {
        SetPropertyPaneRunning(PaneWindow(ID_PANE_PROPERTIES), running);
        RefreshTitle();
    });
    if (auto* properties = qobject_cast<CPaneProperties*>(PaneWindow(ID_PANE_PROPERTIES))) {
        connect(properties, &CPaneProperties::protocolShown, run_, &CRunController::Update);
    }
    // The reading thread ends before the controller goes (captures_ is a member).
    captures_.onReadingDone = [run = run_] {
        QMetaObject::invokeMethod(
            run, [run] { run->SetReading(false); }, Qt::QueuedConnection);
    };

    QRect available(0, 0, kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
    // The first start fills the screen; a layout file brings back the operator's size.
    resize(available.size());

    FrameLayout layout;
    if (ReadFrameLayout(layoutPath_, layout)) {
        ApplyLayout(layout);
        layoutRestored_ = true;
    }

    // The lock keys are read again when one of them is pressed or the
    // application comes back to the front.
    qApp->installEventFilter(this);
    control_.SetEndNotice(window_.Shared());
    run_->Update();  // the parameter pane has set the flags of the protocol it shows
    ApplyCommandStates();
    ShowLinkStatus(run_->Link());
    ShowLockKeys();

    CWndInfo::ShowView(VIEW_WELCOME);
}

CMainFrame::~CMainFrame() {
    qApp->removeEventFilter(this);
    captures_.Cancel();
    control_.Stop();
    for (const QPointer<CPingConsole>& console : consoles_) delete console.data();
    // The document area goes while the chart recorder is there; the children
    // outlive the members below, and nothing they signal may reach them.
    delete documents_;
    documents_ = nullptr;
    disconnect(run_, nullptr, this, nullptr);
}

// ---- commands ----

QAction* CMainFrame::AddCommand(int32_t id, const QString& text) {
    QAction* action = MakeCommandAction(id, this, CommandIcon(id));
    // Commands without a string-table entry bring their own caption.
    if (!text.isEmpty()) action->setText(text);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(action);  // its shortcut works anywhere in the window
    actions_[id] = action;
    return action;
}

void CMainFrame::CreateActions() {
    for (int32_t id :
         {ID_PANE_PROPERTIES, ID_PANE_DATA, ID_PANE_OUTPUT, ID_PANE_STATS, ID_TREND_CHART,
          ID_PING_TEST, ID_START_TEST, ID_STOP_TEST, ID_MANUAL_INTERROGATION, ID_MANUAL_CLOCK_SYNC,
          ID_REMOTE_CONTROL, ID_SETPOINT, ID_CHECK_UPDATE, ID_TOOL_SETTINGS, ID_APP_ABOUT,
          ID_CONFORMANCE, ID_POINT_CHECK}) {
        AddCommand(id);
    }
    AddCommand(ID_APP_EXIT, "退出(&X)");
    AddCommand(ID_FILE_OPEN_CAPTURE, "打开报文文件…");
    AddCommand(ID_VIEW_TOOLBAR, "&Toolbar")->setCheckable(true);
    actions_[ID_VIEW_TOOLBAR]->setChecked(true);
    AddCommand(ID_CUSTOMIZE, "&Customize...");
    AddCommand(ID_VIEW_STATUS_BAR, "&Status Bar")->setCheckable(true);
    actions_[ID_VIEW_STATUS_BAR]->setChecked(true);
    AddCommand(ID_FLOAT_WINDOW, "浮动窗口");
    AddCommand(ID_FILE_CLOSE, "关闭");
    AddCommand(ID_FIX_WINDOW, "固定窗口");
    AddCommand(ID_CLOSE_ALL_WINDOWS, "关闭全部窗口");
    // Find and save belong to the message view; the frame carries their shortcuts.
    AddCommand(ID_MSG_FIND);
    AddCommand(ID_MSG_SAVE);

    defaultKeys_ = {{ID_START_TEST, QKeySequence(Qt::Key_F5)},
                    {ID_STOP_TEST, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
                    {ID_MANUAL_INTERROGATION, QKeySequence(Qt::CTRL | Qt::Key_G)},
                    {ID_MANUAL_CLOCK_SYNC, QKeySequence(Qt::CTRL | Qt::Key_T)},
                    {ID_REMOTE_CONTROL, QKeySequence(Qt::CTRL | Qt::Key_K)},
                    {ID_SETPOINT, QKeySequence(Qt::CTRL | Qt::Key_D)},
                    {ID_MSG_FIND, QKeySequence(Qt::CTRL | Qt::Key_F)},
                    {ID_MSG_SAVE, QKeySequence(Qt::CTRL | Qt::Key_S)}};
    for (const auto& [id, keys] : defaultKeys_) actions_[id]->setShortcut(keys);

    // Keyboard navigation between the panes and the document area.
    for (auto [keys, step] : {std::pair{QKeySequence(Qt::Key_F6), 1},
                              std::pair{QKeySequence(Qt::SHIFT | Qt::Key_F6), -1}}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, step] { FocusNextPane(step); });
    }
}

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("菜单栏");
    bar->setAccessibleName("菜单栏");
    QMenu* file = bar->addMenu("文件(&F)");
    file->addAction(actions_[ID_FILE_OPEN_CAPTURE]);
    file->addSeparator();
    file->addAction(actions_[ID_APP_EXIT]);
    QMenu* view = bar->addMenu("视图(&V)");
    QMenu* toolbars = view->addMenu("&Toolbars");
    toolbars->addAction(actions_[ID_VIEW_TOOLBAR]);
    toolbars->addSeparator();
    toolbars->addAction(actions_[ID_CUSTOMIZE]);
    view->addAction(actions_[ID_VIEW_STATUS_BAR]);
    // The run's commands with their keys, not only as icons (其他命令 joins them
    // once the toolbar has made it).
    testMenu_ = bar->addMenu("测试(&T)");
    testMenu_->setObjectName("test_menu");
    testMenu_->setAccessibleName("测试");
    for (int32_t id : {ID_START_TEST, ID_STOP_TEST, 0, ID_MANUAL_INTERROGATION,
                       ID_MANUAL_CLOCK_SYNC, 0, ID_REMOTE_CONTROL, ID_SETPOINT}) {
        if (id == 0) {
            testMenu_->addSeparator();
        } else {
            testMenu_->addAction(actions_[id]);
        }
    }
    QMenu* tools = bar->addMenu("工具(&O)");
    tools->addAction(actions_[ID_CONFORMANCE]);
    QMenu* help = bar->addMenu("帮助(&H)");
    help->addAction(actions_[ID_APP_ABOUT]);
}

void CMainFrame::CreateToolBar() {
    toolbar_ = addToolBar("工具栏");
    toolbar_->setObjectName("toolbar128");
    toolbar_->setAccessibleName("工具栏");
    toolbar_->setIconSize(QSize(kDefaultIconSize, kDefaultIconSize));
    for (int32_t id : {ID_PANE_PROPERTIES, ID_PANE_DATA, ID_PANE_OUTPUT}) {
        toolbar_->addAction(actions_[id]);
    }
    toolbar_->addSeparator();

    // The protocol selector: its caption in front of the list, 300 wide.
    auto* selector = new QWidget;
    auto* caption = new QLabel("选择协议：", selector);
    protocols_ = new QComboBox(selector);
    protocols_->setAccessibleName("选择协议");
    caption->setBuddy(protocols_);
    std::vector<std::string> names;
    LoadProtocolNames(names);
    for (const std::string& name : names) protocols_->addItem(QString::fromStdString(name));
    if (protocols_->count() > 0) protocols_->setCurrentIndex(0);
    auto* row = new QHBoxLayout(selector);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(caption);
    row->addWidget(protocols_, 1);
    selector->setFixedWidth(300);
    QWidgetAction* selectAction = MakeCommandWidgetAction(ID_SELECT_PROTOCOL, selector, this);
    actions_[ID_SELECT_PROTOCOL] = selectAction;
    toolbar_->addAction(selectAction);
    connect(protocols_, &QComboBox::currentIndexChanged, this, &CMainFrame::OnProtocolSelected);

    toolbar_->addAction(actions_[ID_PING_TEST]);
    toolbar_->addAction(actions_[ID_CONFORMANCE]);
    toolbar_->addSeparator();
    for (int32_t id : {ID_START_TEST, ID_STOP_TEST, ID_MANUAL_INTERROGATION, ID_MANUAL_CLOCK_SYNC,
                       ID_REMOTE_CONTROL, ID_SETPOINT}) {
        toolbar_->addAction(actions_[id]);
    }
    // Read, test, reset and parameter commands: a drop-down here, a menu of the bar.
    QMenu* others = MakeOtherCommandsMenu(this, [this] { return control_.Master(); });
    auto* othersButton = new QToolButton(toolbar_);
    othersButton->setText(others->title());
    othersButton->setAccessibleName(others->title());
    othersButton->setToolTip(CommandParts(ID_OTHER_COMMANDS).value(1));
    othersButton->setMenu(others);
    othersButton->setPopupMode(QToolButton::InstantPopup);
    auto* othersAction = new QWidgetAction(this);
    othersAction->setDefaultWidget(othersButton);
    othersAction->setData(ID_OTHER_COMMANDS);
    othersAction->setText(others->title());
    toolbar_->addAction(othersAction);
    menuBar()->insertMenu(menuBar()->actions().back(), others);
    testMenu_->addMenu(others);
    toolbar_->addSeparator();
    for (int32_t id : {ID_CHECK_UPDATE, ID_TOOL_SETTINGS, ID_APP_ABOUT}) {
        toolbar_->addAction(actions_[id]);
    }
    connect(toolbar_, &QToolBar::visibilityChanged, this,
            [this](bool visible) { actions_[ID_VIEW_TOOLBAR]->setChecked(visible); });
    CreateTrendToolBar();
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("statusbar59393");
    bar->setAccessibleName("状态栏");
    linkLabel_ = new QLabel(bar);
    linkLabel_->setAccessibleName("链路状态");
    // Permanent: a command's hover tip in the status bar never hides the link.
    bar->addPermanentWidget(linkLabel_);
    const char* indicators[] = {"CAP", "NUM", "SCRL"};
    for (size_t i = 0; i < lockLabels_.size(); ++i) {
        lockLabels_[i] = new QLabel(indicators[i], bar);
        lockLabels_[i]->setAccessibleName(indicators[i]);
        lockLabels_[i]->setAlignment(Qt::AlignCenter);
        lockLabels_[i]->setMinimumWidth(lockLabels_[i]->fontMetrics().horizontalAdvance("SCRL") +
                                        12);
        bar->addPermanentWidget(lockLabels_[i]);
    }
}

void CMainFrame::CreatePanes() {
    struct Made {
        int32_t id;
        QWidget* window;
        Qt::DockWidgetArea side;
    };
    QWidget* properties = CreatePropertyPane(nullptr);
    QWidget* output = CreateOutputPane(nullptr);
    QWidget* data = CreateDataPane(nullptr);
    QWidget* stats = CreateTrendsAndStats(data);
    for (const Made& m : {Made{ID_PANE_DATA, data, Qt::RightDockWidgetArea},
                          Made{ID_PANE_OUTPUT, output, Qt::BottomDockWidgetArea},
                          Made{ID_PANE_STATS, stats, Qt::BottomDockWidgetArea},
                          Made{ID_PANE_PROPERTIES, properties, Qt::LeftDockWidgetArea}}) {
        auto* pane = new QDockWidget(PaneTitle(m.id), this);
        pane->setObjectName(QString("pane%1").arg(m.id));
        pane->setAccessibleName(PaneTitle(m.id));
        pane->setWidget(m.window);
        addDockWidget(m.side, pane);
        panes_[m.id] = pane;
        paneMap_[m.id] = m.window;
    }
    resizeDocks({panes_[ID_PANE_PROPERTIES], panes_[ID_PANE_DATA]}, {kPropertiesWidth, kDataWidth},
                Qt::Horizontal);
    resizeDocks({panes_[ID_PANE_OUTPUT]}, {200}, Qt::Vertical);
    // Statistics sit beside the output pane at the bottom, once the operator
    // asks for them: the link's figures and its story are read together.
    splitDockWidget(panes_[ID_PANE_OUTPUT], panes_[ID_PANE_STATS], Qt::Horizontal);
    panes_[ID_PANE_STATS]->hide();
    ShowPane(ID_PANE_PROPERTIES);
}

void CMainFrame::CreateDocumentArea() {
    documents_ = new CDocumentArea(*this, *trends_);
    auto popup = [this](const char* name, std::initializer_list<int32_t> ids) {
        auto* menu = new QMenu(this);
        menu->setAccessibleName(name);
        for (int32_t id : ids) menu->addAction(actions_[id]);
        return menu;
    };
    documents_->SetPopups(popup("标签菜单", {ID_FLOAT_WINDOW, ID_FILE_CLOSE}),
                          popup("标签栏菜单", {ID_CLOSE_ALL_WINDOWS}),
                          popup("窗格菜单", {ID_FIX_WINDOW}));
    for (const auto& [id, pane] : panes_) documents_->WatchPane(pane);
    connect(documents_, &CDocumentArea::changed, this, [this] {
        ApplyCommandStates();
        RefreshTitle();
    });
}

void CMainFrame::ShowView(int32_t type) {
    if (type == VIEW_WELCOME) documents_->Open(DocKind::Welcome);
    if (type == VIEW_MESSAGES) documents_->Open(DocKind::Messages);
}

void CMainFrame::CloseView(int32_t type) {
    // Closing a view that is not open does nothing; it never opens one.
    if (type == VIEW_WELCOME) documents_->Close(DocKind::Welcome);
    if (type == VIEW_MESSAGES) documents_->Close(DocKind::Messages);
}

void CMainFrame::ShowPane(int32_t paneId) {
    QDockWidget* pane = Pane(paneId);
    if (pane == nullptr) return;
    pane->show();
    pane->raise();
    if (pane->widget() != nullptr) pane->widget()->setFocus();
}

void CMainFrame::FocusNextPane(int step) {
    std::vector<QWidget*> stops;
    auto add = [&stops](QWidget* w) {
        if (w != nullptr && w->isVisible()) stops.push_back(w);
    };
    add(PaneWindow(ID_PANE_PROPERTIES));
    add(documents_->Tabs()->currentWidget());
    add(PaneWindow(ID_PANE_DATA));
    add(PaneWindow(ID_PANE_OUTPUT));
    add(PaneWindow(ID_PANE_STATS));
    for (QWidget* frame : documents_->DockedFrames()) add(frame);
    if (stops.empty()) return;
    const int count = static_cast<int>(stops.size());
    const QWidget* focus = QApplication::focusWidget();
    int at = step > 0 ? -1 : 0;
    for (int i = 0; i < count; ++i) {
        if (focus != nullptr && (focus == stops[i] || stops[i]->isAncestorOf(focus))) at = i;
    }
    QWidget* next = stops[static_cast<size_t>(((at + step) % count + count) % count)];
    if (auto* pane = qobject_cast<QDockWidget*>(next->parentWidget())) pane->raise();
    // The first control of the pane that takes the keyboard.
    QWidget* target = next;
    if (next->focusPolicy() == Qt::NoFocus && next->focusProxy() == nullptr) {
        for (QWidget* child : next->findChildren<QWidget*>()) {
            if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
                target = child;
                break;
            }
        }
    }
    target->setFocus(Qt::ShortcutFocusReason);
}

QAction* CMainFrame::Action(int32_t id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QDockWidget* CMainFrame::Pane(int32_t paneId) const {
    auto it = panes_.find(paneId);
    if (it != panes_.end()) return it->second;
    return documents_->Pane(paneId);
}

QWidget* CMainFrame::PaneWindow(int32_t paneId) const {
    auto it = paneMap_.find(paneId);
    if (it != paneMap_.end()) return it->second.data();
    return documents_ != nullptr ? documents_->PaneWindow(paneId) : nullptr;
}

void CMainFrame::OnCommand(int32_t id) {
    switch (id) {
        case ID_PANE_PROPERTIES:
        case ID_PANE_DATA:
        case ID_PANE_OUTPUT:
        case ID_PANE_STATS:
            ShowPane(id);
            break;
        case ID_TREND_CHART:
            OpenTrendChartOfSelection();
            break;
        case ID_POINT_CHECK:
            OpenPointCheck();
            break;
        case ID_PING_TEST:
            OnPingTest();
            break;
        case ID_CONFORMANCE:
            OpenConformance();
            break;
        case ID_START_TEST:
            OnStartTest();
            break;
        case ID_STOP_TEST:
            OnStopTest();
            break;
        case ID_FILE_OPEN_CAPTURE:
            OnOpenCapture();
            break;
        case ID_MANUAL_INTERROGATION:
            control_.ManualInterrogation();
            break;
        case ID_MANUAL_CLOCK_SYNC:
            control_.ManualClockSync();
            break;
        case ID_REMOTE_CONTROL:
        case ID_SETPOINT:
            if (IOrvoMaster* master = control_.Master()) {
                // The window may be closed, and deleted, while the dialog runs.
                QPointer<CMainFrame> self(this);
                if (id == ID_REMOTE_CONTROL) {
                    RunRemoteControlDialog(*master, this);
                } else {
                    RunSetpointDialog(*master, this);
                }
                if (!self) return;
            }
            break;
        case ID_CHECK_UPDATE:
            RunUpdateCheck();
            break;
        case ID_TOOL_SETTINGS:
            RunSettingsDialog(this);
            break;
        case ID_APP_ABOUT: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        case ID_APP_EXIT:
            close();
            break;
        case ID_VIEW_TOOLBAR:
            toolbar_->setVisible(actions_[ID_VIEW_TOOLBAR]->isChecked());
            break;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(actions_[ID_VIEW_STATUS_BAR]->isChecked());
            break;
        case ID_CUSTOMIZE:
            OnCustomize();
            break;
        case ID_FLOAT_WINDOW:
            documents_->Float();
            break;
        case ID_FIX_WINDOW:
            documents_->Fix();
            break;
        case ID_FILE_CLOSE:
            documents_->CloseActive();
            break;
        case ID_CLOSE_ALL_WINDOWS:
            documents_->CloseAll();
            break;
        case ID_MSG_FIND:
        case ID_MSG_SAVE:
            ForwardToMessageView(id);
            break;
        default:
            break;
    }
}

void CMainFrame::OnCustomize() {
    std::vector<CustomizeCommand> commands;
    for (const auto& [id, action] : actions_) {
        if (id == ID_SELECT_PROTOCOL) continue;
        auto keys = defaultKeys_.find(id);
        commands.push_back({id, action->text().remove('&'), action->icon(), action->shortcut(),
                            keys == defaultKeys_.end() ? QKeySequence() : keys->second});
    }
    CCustomizeDlg dialog(std::move(commands), iconSize_, textUnderIcons_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    for (const CustomizeCommand& command : dialog.Commands()) {
        actions_[command.id]->setShortcut(command.keys);
    }
    ApplyOptions(dialog.IconSize(), dialog.TextUnderIcons());
}

void CMainFrame::ForwardToMessageView(int32_t id) {
    // The parameter pane has its own meaning for Ctrl+S (save the parameters)
    // and none for searching the log: typing there never reaches the log.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        auto* pane = qobject_cast<CPaneProperties*>(w);
        if (pane == nullptr) continue;
        if (id == ID_MSG_SAVE) {
            pane->CommitEdit();
            if (pane->SaveAction()->isEnabled()) pane->SaveAction()->trigger();
        }
        return;
    }
    QWidget* view = DocumentView(DocKind::Messages);
    if (view == nullptr) return;
    for (QAction* action : view->findChildren<QAction*>()) {
        if (action->data().toInt() == id && action->isEnabled()) {
            action->trigger();
            return;
        }
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    TraceScope scope("CMainFrame::closeEvent");
    // A command dialog goes before its master (it cancels a select still
    // outstanding); the master goes next, while every window it reports to
    // still exists.
    CloseCommandDialogs(this);
    if (control_.IsRunning()) OnStopTest();
    SaveLayout();
    for (const QPointer<CPingConsole>& console : consoles_) {
        if (console) console->close();
    }
    event->accept();
}

}  // namespace orvo::gui
