/*
 * Runs the system's ping against the device and shows its output in a text window that behaves
 * like a console. RunPingTest checks the address and creates a CPingConsole, whose constructor
 * starts the process; from then on the process's signals drive the window. Append shows what has
 * arrived, and OnFinished adds the prompt after which a key closes the window. Closing deletes the
 * window and ends a ping still running.
 */
#include "app/ping_test.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>

#include "config/property_model.h"
#include "platform/message_box.h"
#include "runtime/trace.h"
#include "views/fonts.h"

namespace orvo::gui {

std::string PingConsoleTitle(const std::string& address) {
    return "Ping测试 [IP：" + address + "]";
}

QStringList PingArguments(const QString& address) {
    return {"-c", QString::number(kPingCount), address};
}

CPingConsole::CPingConsole(const QString& address) {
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
    // Connected before start(), since a failure to start can be reported at once.
    connect(&process_, &QProcess::readyRead, this, &CPingConsole::Append);
    connect(&process_, &QProcess::finished, this, &CPingConsole::OnFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is still followed by finished, which writes the prompt. A process that did not
        // start sends no finished, so OnFinished is called here.
        if (error != QProcess::FailedToStart) return;
        AppendText(QString::fromUtf8(kPingProgram) + ": " + process_.errorString() + "\n");
        OnFinished();
    });
    process_.start(QString::fromUtf8(kPingProgram), PingArguments(address));
}

CPingConsole::~CPingConsole() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // The kill is only a request; the wait, at most a second, lets the process end before its
        // QProcess is destroyed.
        process_.waitForFinished(1000);
    }
}

void CPingConsole::Append() {
    // The decoder keeps its state between calls, so a UTF-8 character split over two reads still
    // comes out whole.
    AppendText(decoder_.decode(process_.readAll()));
}

void CPingConsole::AppendText(const QString& text) {
    if (text.isEmpty()) return;
    // A cursor of its own leaves the user's selection alone.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CPingConsole::OnFinished() {
    if (finished_) return;
    // Output not yet read has to come before the prompt.
    Append();
    // Four empty lines, then the prompt that any key answers.
    AppendText("\n\n\n\n" + QString::fromUtf8(kPingPrompt) + "\n");
    finished_ = true;
    emit pingFinished();
}

// Modifier keys alone carry no text and do not close the window.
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

// The console deletes itself when closed, so the caller must neither delete it nor rely on the
// pointer after that.
CPingConsole* RunPingTest(const std::string& deviceAddress) {
    TraceScope scope("RunPingTest");
    const QString address = QString::fromStdString(deviceAddress).trimmed();
    if (!CPropertyModel::IsValidIPv4(address.toStdString())) {
        platform::ShowMessageBox(kPingAddressEmpty, "", platform::MessageBoxIcon::Error);
        return nullptr;
    }
    auto* console = new CPingConsole(address);
    console->show();
    return console;
}

}  // namespace orvo::gui
