#pragma once
// The ping test: ten echo requests to the device under test in a console
// window of Orvo's own. The script is written beside the program on every
// test; the address reaches it as an argument, never inside a shell string,
// and only after it has passed the IP address rule.

#include <QPlainTextEdit>
#include <QProcess>
#include <QStringDecoder>
#include <string>

namespace orvo::gui {

constexpr int kPingCount = 10;
constexpr const char* kPingScriptName = "autoping.bat";
constexpr const char* kPingPrompt = "按任意键退出...";
constexpr const char* kPingAddressEmpty = "终端ip地址为空！";
constexpr const char* kPingScriptFailed =
    "无法启动ping.bat程序，请检查程序目录下是否可以创建相关文件.";

std::string PingScriptPath(const std::string& programDir);
std::string PingConsoleTitle(const std::string& address);
// A POSIX shell script: the echo requests to "$1", four empty lines, the prompt.
std::string PingScriptText();

// A console window: green on white, fixed pitch, the script's output as it
// arrives; once the script has ended, any key closes it. Closing it earlier
// ends the script.
class CPingConsole : public QPlainTextEdit {
    Q_OBJECT
public:
    CPingConsole(const QString& scriptPath, const QString& address);
    ~CPingConsole() override;

    QStringList Arguments() const { return process_.arguments(); }
    bool Finished() const { return finished_; }

signals:
    void scriptFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Append();
    void OnFinished();

    QProcess process_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    bool finished_ = false;
};

// The ping command: checks `address`, writes the script into `scriptDir` and
// opens a console for it. Null, after the message box, when the address fails
// the IP rule or the script cannot be written.
CPingConsole* RunPingTest(const std::string& address, const std::string& scriptDir);

}  // namespace orvo::gui
