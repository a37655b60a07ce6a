#include "widgets/Glyphs.h"

#include "widgets/Fonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Glyphs {
namespace {

QPixmap Blank(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A serial plug seen from the side: moulded body with grip ridges and a metal shell that
// narrows towards its pins. `facing` is +1 when the shell points right, -1 when it points left;
// `cableX` is where the cable enters the body, `top` the body's top edge.
void PaintPlug(QPainter& p, qreal cableX, qreal top, int facing) {
    const QColor outline(40, 40, 48);
    const qreal bodyW = 7, bodyH = 10, shellW = 4;
    const qreal bodyLeft = facing > 0 ? cableX : cableX - bodyW;
    p.setPen(QPen(outline, 1));
    QLinearGradient body(0, top, 0, top + bodyH);
    body.setColorAt(0, QColor(120, 130, 150));
    body.setColorAt(1, QColor(60, 66, 82));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(bodyLeft, top, bodyW, bodyH), 1.5, 1.5);
    p.setPen(QPen(QColor(160, 170, 190), 1));
    for (int i = 0; i < 2; ++i) {
        const qreal rx = bodyLeft + 2.5 + i * 2;
        p.drawLine(QPointF(rx, top + 2.5), QPointF(rx, top + bodyH - 2.5));
    }
    const qreal base = facing > 0 ? bodyLeft + bodyW : bodyLeft;
    const qreal tip = base + facing * shellW;
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(205, 208, 214));
    p.drawPolygon(QPolygonF({{base, top + 1.5},
                             {tip, top + 2.5},
                             {tip, top + bodyH - 2.5},
                             {base, top + bodyH - 1.5}}));
}

void PaintPlugs(QPainter& p) {
    QPainterPath cable;
    cable.moveTo(12, 7);
    cable.cubicTo(20, 7, 14, 18, 22, 18);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 30, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    p.setPen(QPen(QColor(60, 110, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    PaintPlug(p, 12.5, 2.5, -1);
    PaintPlug(p, 21.5, 13.5, +1);
}

void PaintIcon(QPainter& p, int size) {
    const qreal s = size;
    const qreal r = s * 0.16;
    const QRectF face(0.5, 0.5, s - 1, s - 1);
    QLinearGradient bezel(0, 0, 0, s);
    bezel.setColorAt(0, QColor(96, 104, 120));
    bezel.setColorAt(1, QColor(40, 44, 54));
    p.setPen(QPen(QColor(20, 22, 28), 1));
    p.setBrush(bezel);
    p.drawRoundedRect(face, r, r);

    const QRectF screen = face.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(screen);
    // A faint grid, then the falling voltage of a cell being discharged at constant current.
    p.setPen(QPen(QColor(0, 90, 0), 1));
    for (int i = 1; i < 4; ++i) {
        const qreal gx = screen.left() + screen.width() * i / 4;
        const qreal gy = screen.top() + screen.height() * i / 4;
        p.drawLine(QPointF(gx, screen.top()), QPointF(gx, screen.bottom()));
        p.drawLine(QPointF(screen.left(), gy), QPointF(screen.right(), gy));
    }
    QPainterPath curve;
    const auto at = [&](qreal fx, qreal fy) {
        return QPointF(screen.left() + screen.width() * fx, screen.top() + screen.height() * fy);
    };
    curve.moveTo(at(0.02, 0.18));
    curve.cubicTo(at(0.15, 0.32), at(0.55, 0.30), at(0.72, 0.40));
    curve.cubicTo(at(0.85, 0.48), at(0.9, 0.7), at(0.98, 0.9));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 255, 0), std::max(1.5, s / 16), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curve);
}

} // namespace

QPixmap Setting() {
    QPixmap pixmap = Blank(34, 25);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    PaintPlugs(p);
    return pixmap;
}

QPixmap Query() {
    QPixmap pixmap = Blank(20, 18);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Handle first so the rim covers its end.
    p.setPen(QPen(QColor(90, 50, 20), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 11), QPointF(17.5, 16));
    const QPointF centre(7.5, 7);
    QRadialGradient glass(centre - QPointF(1.5, 1.5), 6);
    glass.setColorAt(0, QColor(255, 255, 255, 230));
    glass.setColorAt(1, QColor(150, 200, 240, 200));
    p.setBrush(glass);
    p.setPen(QPen(QColor(50, 55, 70), 1.8));
    p.drawEllipse(centre, 5.5, 5.5);
    // A glint on the lens.
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4, 3.5, 5, 5), 100 * 16, 70 * 16);
    return pixmap;
}

QPixmap About() {
    // Flat colours and square edges only, as a 256-colour picture would have them.
    QPixmap pixmap = Blank(40, 16);
    QPainter p(&pixmap);
    const QColor black(0, 0, 0), grey(192, 192, 192), darkGrey(128, 128, 128), white(255, 255, 255);
    const QColor lime(0, 255, 0), red(255, 0, 0), navy(0, 0, 128);
    // Case with a light top-left and dark bottom-right edge.
    p.fillRect(0, 1, 40, 14, grey);
    p.fillRect(0, 1, 40, 1, white);
    p.fillRect(0, 1, 1, 14, white);
    p.fillRect(0, 14, 40, 1, darkGrey);
    p.fillRect(39, 1, 1, 14, darkGrey);
    // Display window with a reading in lime.
    p.fillRect(3, 4, 20, 8, navy);
    p.fillRect(4, 5, 18, 6, black);
    const auto digit = [&](int x, bool topBar, bool middleBar) {
        p.fillRect(x, 6, 1, 4, lime);
        p.fillRect(x + 2, 6, 1, 4, lime);
        if (topBar) p.fillRect(x, 6, 3, 1, lime);
        if (middleBar) p.fillRect(x, 8, 3, 1, lime);
        p.fillRect(x, 9, 3, 1, lime);
    };
    digit(6, true, false);
    digit(10, true, true);
    p.fillRect(14, 9, 1, 1, lime);
    digit(16, true, false);
    // Control knob and the two load terminals.
    p.fillRect(26, 5, 5, 6, darkGrey);
    p.fillRect(27, 6, 3, 4, black);
    p.fillRect(28, 5, 1, 2, white);
    p.fillRect(33, 5, 3, 3, red);
    p.fillRect(33, 9, 3, 3, black);
    return pixmap;
}

QPixmap Close() {
    QPixmap pixmap = Blank(16, 16);
    QPainter p(&pixmap);
    // The doorway: a frame around a dark opening on the right half.
    p.fillRect(QRect(6, 0, 10, 16), QColor(120, 72, 30));
    p.fillRect(QRect(7, 1, 8, 15), QColor(10, 10, 10));
    p.setRenderHint(QPainter::Antialiasing);
    // The door stands open towards the viewer, hinged on the frame's right side.
    p.setPen(QPen(QColor(80, 45, 15), 1));
    p.setBrush(QColor(200, 130, 60));
    p.drawPolygon(QPolygonF({{15, 1}, {11.5, 3}, {11.5, 15.5}, {15, 15.5}}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 220, 80));
    p.drawEllipse(QPointF(12.8, 8.5), 0.8, 0.8);
    // The arrow goes in from the left into the dark opening.
    p.setPen(QPen(QColor(0, 150, 0), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(0.5, 8.5), QPointF(7, 8.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 0));
    p.drawPolygon(QPolygonF({{6, 4.5}, {10.5, 8.5}, {6, 12.5}}));
    return pixmap;
}

QPixmap AboutLogo() {
    QPixmap pixmap = Blank(185, 50);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF plate(0.5, 0.5, 184, 49);
    // Brushed metal plate with a darker rim.
    QLinearGradient metal(0, 0, 0, 50);
    metal.setColorAt(0.0, QColor(236, 238, 242));
    metal.setColorAt(0.45, QColor(190, 195, 204));
    metal.setColorAt(0.55, QColor(176, 182, 192));
    metal.setColorAt(1.0, QColor(214, 218, 226));
    p.setPen(QPen(QColor(90, 96, 110), 1));
    p.setBrush(metal);
    p.drawRoundedRect(plate, 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(plate.adjusted(2, 2, -2, -2), 4.5, 4.5);
    // Screw heads in the corners.
    for (const QPointF& c : {QPointF(8, 8), QPointF(177, 8), QPointF(8, 42), QPointF(177, 42)}) {
        p.setPen(QPen(QColor(80, 84, 96), 0.8));
        p.setBrush(QColor(160, 165, 176));
        p.drawEllipse(c, 2.8, 2.8);
        p.drawLine(c + QPointF(-1.8, 1.0), c + QPointF(1.8, -1.0));
    }
    // The name, engraved: a light edge below, dark lettering on top.
    QFont font = DesignFont(QStringLiteral("Liberation Serif"), 32);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    const QRectF textArea(14, 0, 171 - 14, 50);
    const QString name = QStringLiteral("Drenavo");
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(textArea.translated(0, 1), Qt::AlignCenter, name);
    p.setPen(QColor(20, 40, 100));
    p.drawText(textArea, Qt::AlignCenter, name);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

QImage ProgramIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintIcon(p, size);
    p.end();
    return image;
}

} // namespace Glyphs
