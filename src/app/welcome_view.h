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
