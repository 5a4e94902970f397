#pragma once
// The ping test: ten echo requests to the device under test in a console
// window of Orvo's own. `ping` is started directly, with no script file: the
// program's folder may be read-only once installed. The address reaches it as
// an argument, never inside a shell string, and only after it has passed the
// IP address rule.

#include <QPlainTextEdit>
#include <QProcess>
#include <QStringDecoder>
#include <string>

namespace orvo::gui {

constexpr int kPingCount = 10;
constexpr const char* kPingProgram = "ping";
constexpr const char* kPingPrompt = "按任意键退出...";
constexpr const char* kPingAddressEmpty = "终端ip地址为空！";

std::string PingConsoleTitle(const std::string& address);
// `ping -c 10 ADDRESS`, the program's arguments.
QStringList PingArguments(const QString& address);

// A console window: green on white, fixed pitch, ping's output as it
// arrives, then four empty lines and the prompt; after that any key closes
// it. Closing it earlier ends ping.
class CPingConsole : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CPingConsole(const QString& address);
    ~CPingConsole() override;

    QString Program() const { return process_.program(); }
    QStringList Arguments() const { return process_.arguments(); }
    bool Finished() const { return finished_; }

signals:
    void pingFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Append();
    void OnFinished();
    void AppendText(const QString& text);

    QProcess process_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    bool finished_ = false;
};

// The ping command: checks `address` and opens a console pinging it. Null,
// after the message box, when the address fails the IP rule.
CPingConsole* RunPingTest(const std::string& address);

}  // namespace orvo::gui
