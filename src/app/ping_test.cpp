#include "app/ping_test.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <fstream>

#include "config/property_model.h"
#include "platform/message_box.h"
#include "runtime/trace.h"
#include "views/fonts.h"

namespace orvo::gui {

std::string PingScriptPath(const std::string& programDir) {
    if (programDir.empty() || programDir.back() == '/') return programDir + kPingScriptName;
    return programDir + "/" + kPingScriptName;
}

std::string PingConsoleTitle(const std::string& address) {
    return "Ping测试 [IP：" + address + "]";
}

std::string PingScriptText() {
    std::string text = "#!/bin/sh\n";
    text += "# Orvo ping test: the device address is the first argument.\n";
    text += "ping -c " + std::to_string(kPingCount) + " -- \"$1\"\n";
    for (int i = 0; i < 4; ++i) text += "echo\n";
    text += std::string("echo \"") + kPingPrompt + "\"\n";
    return text;
}

CPingConsole::CPingConsole(const QString& scriptPath, const QString& address) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(PingConsoleTitle(address.toStdString())));
    setAccessibleName(windowTitle());
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFont(FontFor(FontFace::Courier, 11));
    // Bright white background, green text, as a console in colours "f2".
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, QColor(0, 128, 0));
    setPalette(colours);
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance('M') * 82, metrics.lineSpacing() * 26);

    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyRead, this, &CPingConsole::Append);
    connect(&process_, &QProcess::finished, this, &CPingConsole::OnFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) OnFinished();
    });
    process_.start("/bin/sh", {scriptPath, address});
}

CPingConsole::~CPingConsole() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

void CPingConsole::Append() {
    const QString text = decoder_.decode(process_.readAll());
    if (text.isEmpty()) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CPingConsole::OnFinished() {
    if (finished_) return;
    Append();
    finished_ = true;
    emit scriptFinished();
}

void CPingConsole::keyPressEvent(QKeyEvent* event) {
    // Like the console's pause: keys count only once the prompt is there.
    if (finished_ && !event->text().isEmpty()) {
        close();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CPingConsole::closeEvent(QCloseEvent* event) {
    if (process_.state() != QProcess::NotRunning) process_.kill();
    event->accept();
}

CPingConsole* RunPingTest(const std::string& deviceAddress, const std::string& scriptDir) {
    TraceScope scope("CMainFrame::OnPingTest");
    const std::string path = PingScriptPath(scriptDir);
    const QString address = QString::fromStdString(deviceAddress).trimmed();
    if (!CPropertyModel::IsValidIPv4(address.toStdString())) {
        platform::ShowMessageBox(kPingAddressEmpty, "", platform::MessageBoxIcon::Error);
        return nullptr;
    }
    {
        std::ofstream script(path, std::ios::binary | std::ios::trunc);
        if (script.is_open()) script << PingScriptText();
        if (!script.is_open() || !script.flush()) {
            platform::ShowMessageBox(kPingScriptFailed, "", platform::MessageBoxIcon::None,
                                     platform::MessageBoxButtons::Ok);
            return nullptr;
        }
    }
    auto* console = new CPingConsole(QString::fromStdString(path), address);
    console->show();
    return console;
}

}  // namespace orvo::gui
