#include "app/icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

using Draw = std::function<void(QPainter&)>;

// Every image is drawn on a 24 × 24 grid and scaled to the pixmap's size.
QIcon Render(const Draw& draw, std::initializer_list<int> sizes = {16, 24, 32, 48}) {
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPen Pen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

const QColor kFrame(0x45, 0x4f, 0x5c);
const QColor kPaper(0xf4, 0xf6, 0xf9);
const QColor kAccent(0x2f, 0x6f, 0xc4);

// A window with one side highlighted: the three pane commands.
void PaneWindow(QPainter& p, const QRectF& highlighted) {
    p.setPen(Pen(kFrame, 1.4));
    p.setBrush(kPaper);
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 17), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawRect(QRectF(3.2, 4.2, 17.6, 2.6));
    p.setBrush(kAccent);
    p.drawRect(highlighted);
}

void Letters(QPainter& p, const QColor& fill, const QString& text, double pointSize) {
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    QFont font("DejaVu Sans");
    font.setPointSizeF(pointSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, text);
}

void Gear(QPainter& p) {
    const QColor grey(0x5d, 0x67, 0x73);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    p.save();
    p.translate(12, 12);
    for (int i = 0; i < 8; ++i) {
        p.drawRoundedRect(QRectF(-2, -10.5, 4, 5), 0.8, 0.8);
        p.rotate(45);
    }
    p.restore();
    p.drawEllipse(QPointF(12, 12), 7, 7);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
}

// A download: an arrow into a tray. The data pane's 刷新数据 has the circling
// arrows, so the update check must not look like it.
void Download(QPainter& p) {
    const QColor blue(0x1f, 0x7a, 0xc9);
    p.setPen(Pen(blue, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 3.5), QPointF(12, 14));
    p.drawPolyline(QPolygonF({{4.5, 15}, {4.5, 20}, {19.5, 20}, {19.5, 15}}));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPolygon(QPolygonF({{6.5, 10.5}, {17.5, 10.5}, {12, 16.5}}));
}

void Clock(QPainter& p) {
    p.setPen(Pen(kFrame, 1.6));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 9, 9);
    for (int i = 0; i < 12; i += 3) {
        p.save();
        p.translate(12, 12);
        p.rotate(i * 30);
        p.drawLine(QPointF(0, -7.6), QPointF(0, -6.2));
        p.restore();
    }
    p.setPen(Pen(QColor(0x1f, 0x7a, 0xc9), 1.8));
    p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    p.drawLine(QPointF(12, 12), QPointF(16, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd2, 0x3a, 0x2f));
    p.drawEllipse(QPointF(12, 12), 1.4, 1.4);
}

// An open switch: the remote control command.
void Switch(QPainter& p) {
    const QColor orange(0xc8, 0x62, 0x0a);
    p.setPen(Pen(kFrame, 2));
    p.drawLine(QPointF(2.5, 16), QPointF(7.5, 16));
    p.drawLine(QPointF(16.5, 16), QPointF(21.5, 16));
    p.setPen(Pen(orange, 2.4));
    p.drawLine(QPointF(7.5, 16), QPointF(17, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    p.drawEllipse(QPointF(7.5, 16), 2.2, 2.2);
    p.setBrush(kFrame);
    p.drawEllipse(QPointF(16.5, 16), 2, 2);
}

// A gauge with its needle: the setpoint command.
void Gauge(QPainter& p) {
    const QColor purple(0x74, 0x4b, 0xbf);
    p.setPen(Pen(kFrame, 1.6));
    p.setBrush(Qt::white);
    QPainterPath dial;
    dial.moveTo(2.5, 17.5);
    dial.arcTo(QRectF(2.5, 5, 19, 25), 180, -180);
    dial.closeSubpath();
    p.drawPath(dial);
    p.setPen(Pen(purple, 2.2));
    p.drawLine(QPointF(12, 17), QPointF(17, 9.5));
    p.setPen(Qt::NoPen);
    p.setBrush(purple);
    p.drawEllipse(QPointF(12, 17), 2, 2);
    p.setPen(Pen(kFrame, 1.6));
    p.drawLine(QPointF(2.5, 20.5), QPointF(21.5, 20.5));
}

// A station sending echo requests: the ping test.
void Ping(QPainter& p) {
    const QColor teal(0x11, 0x86, 0x86);
    p.setPen(Qt::NoPen);
    p.setBrush(kFrame);
    p.drawRoundedRect(QRectF(2.5, 13, 8, 8), 1.2, 1.2);
    p.setBrush(teal);
    p.drawEllipse(QPointF(6.5, 17), 1.6, 1.6);
    p.setPen(Pen(teal, 1.8));
    p.setBrush(Qt::NoBrush);
    for (double r : {6.0, 10.5, 15.0}) {
        p.drawArc(QRectF(6.5 - r, 17 - r, 2 * r, 2 * r), 5 * 16, 80 * 16);
    }
}

}  // namespace

QIcon AppIcon() {
    return Render(
        [](QPainter& p) {
            QLinearGradient fill(0, 0, 0, 24);
            fill.setColorAt(0, QColor(0x2f, 0x7f, 0xd0));
            fill.setColorAt(1, QColor(0x1f, 0x4e, 0x8c));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(1, 1, 22, 22), 4.5, 4.5);
            // A mast sending in both directions: the master station's link.
            p.setPen(Pen(Qt::white, 1.8));
            p.drawLine(QPointF(12, 10), QPointF(12, 19.5));
            p.drawLine(QPointF(8.5, 19.5), QPointF(15.5, 19.5));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(12, 9.2), 1.2, 1.2);
            p.setBrush(Qt::NoBrush);
            p.setPen(Pen(Qt::white, 1.5));
            for (double r : {3.6, 6.6}) {
                const QRectF arc(12 - r, 9.2 - r, 2 * r, 2 * r);
                p.drawArc(arc, 135 * 16, 90 * 16);
                p.drawArc(arc, -45 * 16, 90 * 16);
            }
        },
        {16, 24, 32, 48, 64, 128});
}

QIcon CommandIcon(int32_t id) {
    switch (id) {
        case ids::ID_PANE_PROPERTIES:
            return Render([](QPainter& p) { PaneWindow(p, QRectF(3.2, 6.8, 6, 13)); });
        case ids::ID_PANE_DATA:
            return Render([](QPainter& p) { PaneWindow(p, QRectF(14.8, 6.8, 6, 13)); });
        case ids::ID_PANE_OUTPUT:
            return Render([](QPainter& p) { PaneWindow(p, QRectF(3.2, 15.2, 17.6, 4.6)); });
        case ids::ID_PING_TEST:
            return Render(Ping);
        case ids::ID_START_TEST:
            return Render([](QPainter& p) {
                p.setPen(Pen(QColor(0x1e, 0x7a, 0x2e), 1.2));
                p.setBrush(QColor(0x2e, 0xa0, 0x43));
                p.drawPolygon(QPolygonF({{6, 3.5}, {20.5, 12}, {6, 20.5}}));
            });
        case ids::ID_STOP_TEST:
            return Render([](QPainter& p) {
                p.setPen(Pen(QColor(0xa3, 0x22, 0x1a), 1.2));
                p.setBrush(QColor(0xd6, 0x3b, 0x2f));
                p.drawRoundedRect(QRectF(4.5, 4.5, 15, 15), 2, 2);
            });
        case ids::ID_MANUAL_INTERROGATION:
            return Render([](QPainter& p) { Letters(p, QColor(0x1f, 0x7a, 0xc9), "GI", 7.2); });
        case ids::ID_MANUAL_CLOCK_SYNC:
            return Render(Clock);
        case ids::ID_REMOTE_CONTROL:
            return Render(Switch);
        case ids::ID_SETPOINT:
            return Render(Gauge);
        case ids::ID_CHECK_UPDATE:
            return Render(Download);
        case ids::ID_TOOL_SETTINGS:
            return Render(Gear);
        case ids::ID_APP_ABOUT:
            return Render([](QPainter& p) { Letters(p, QColor(0x2f, 0x6f, 0xc4), "i", 11); });
        default:
            return QIcon();
    }
}

}  // namespace orvo::gui
