#pragma once
// The document shown before a test runs: a grey page with the red motto.

#include <QWidget>

#include "views/qt_window.h"

namespace orvo::gui {

class CWelcomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "欢迎！";
    static constexpr const char* kMotto = "科技永无止境";
    // How to begin: what a new operator needs first.
    static constexpr const char* kHints[] = {
        "按 F5 启动测试",
        "设备的地址、端口和规约参数在左侧的参数窗口中设置",
        "没有设备时：orvo --simulator 以内置的模拟子站为设备",
    };

    explicit CWelcomeView(QWidget* parent = nullptr);
    ~CWelcomeView() override;

    // Where the motto's top-left corner goes in a client area of this size.
    static QPoint MottoOrigin(const QSize& client);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QtRegisteredWindow window_;
};

}  // namespace orvo::gui
