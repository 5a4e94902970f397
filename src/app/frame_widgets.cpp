#include "app/frame_widgets.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <memory>

#include "dialogs/dlg_settings.h"
#include "dialogs/dlg_yk.h"
#include "dialogs/dlg_yt.h"
#include "runtime/records.h"
#include "views/fonts.h"
#include "views/pane_properties.h"
#include "views/qt_window.h"

namespace orvo::gui {
namespace {

QColor FromColorRef(int32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Interim panes until the monitoring widgets are merged: they
// register under the real view types and show what arrives, plainly.
class CInterimLog : public QPlainTextEdit {
public:
    CInterimLog(int32_t viewType, bool timePrefix, QWidget* parent)
        : QPlainTextEdit(parent),
          timePrefix_(timePrefix),
          window_(viewType, this, [this](std::vector<WindowMessage>& batch) { Show(batch); }) {
        setReadOnly(true);
        setFont(FontFor(FontFace::Song, 10));
    }
    void Append(const std::string& text, int32_t colour) {
        QTextCharFormat format;
        format.setForeground(FromColorRef(colour));
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        if (!document()->isEmpty()) cursor.insertBlock();
        QString line = QString::fromStdString(text).trimmed();
        if (timePrefix_) {
            line.prepend(QDateTime::currentDateTime().toString("[yyyy-MM-dd hh:mm:ss.zzz] "));
        }
        cursor.insertText(line, format);
    }

private:
    void Show(std::vector<WindowMessage>& batch) {
        for (const WindowMessage& m : batch) {
            if (const auto* t = std::get_if<TextBuffer>(&m.payload)) Append(t->text, t->colour);
        }
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    bool timePrefix_;
    QtRegisteredWindow window_;
};

class CInterimData : public QTabWidget {
public:
    explicit CInterimData(QWidget* parent)
        : QTabWidget(parent),
          window_(VIEW_DATA, this, [this](std::vector<WindowMessage>& batch) { Show(batch); }) {
        for (const char* name : {"遥信", "遥测", "遥脉", "遥控", "遥调"}) {
            auto* table = new QTableWidget(0, 2, this);
            table->setHorizontalHeaderLabels({"点号", "值"});
            table->verticalHeader()->hide();
            table->horizontalHeader()->setStretchLastSection(true);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            addTab(table, name);
        }
    }

private:
    void Show(std::vector<WindowMessage>& batch) {
        for (const WindowMessage& m : batch) {
            const auto* p = std::get_if<PointUpdate>(&m.payload);
            if (p == nullptr || p->kind < 0 || p->kind >= count()) continue;
            auto* table = static_cast<QTableWidget*>(widget(p->kind));
            auto& rows = rows_[p->kind];
            auto it = rows.find(p->point);
            int row = 0;
            if (it == rows.end()) {
                row = table->rowCount();
                table->insertRow(row);
                table->setItem(row, 0, new QTableWidgetItem(QString::number(p->point)));
                table->setItem(row, 1, new QTableWidgetItem);
                rows.emplace(p->point, row);
            } else {
                row = it->second;
            }
            table->item(row, 1)->setText(QString::fromUtf8(p->value));
        }
    }
    std::map<int32_t, int> rows_[5];
    QtRegisteredWindow window_;
};

}  // namespace

QWidget* CreatePropertyPane(QWidget* parent) {
    return new CPaneProperties(parent);
}

void SetPropertyPaneRunning(QWidget* pane, bool running) {
    if (auto* properties = qobject_cast<CPaneProperties*>(pane)) properties->SetRunning(running);
}

QWidget* CreateDataPane(QWidget* parent) {
    return new CInterimData(parent);
}

QWidget* CreateOutputPane(QWidget* parent) {
    auto* pane = new CInterimLog(VIEW_OUTPUT, true, parent);
    pane->Append("输出窗口已就绪。", COLOR_GREEN);
    return pane;
}

QWidget* CreateMessageView(QWidget* parent) {
    auto* view = new CInterimLog(VIEW_MESSAGES, false, parent);
    view->setWindowTitle("报文窗口");
    return view;
}

void RunRemoteControlDialog(IOrvoMaster& master, QWidget* parent) {
    CDlgYK dialog(master, parent);
    dialog.exec();
}

void RunSetpointDialog(IOrvoMaster& master, QWidget* parent) {
    CDlgYT dialog(master, parent);
    dialog.exec();
}

void RunSettingsDialog(QWidget* parent) {
    CDlgSettings dialog(parent);
    dialog.exec();
}

}  // namespace orvo::gui
