// zelsuite-resource-generator <directory>: draws the suite's icons and its logo into the directory.
// Its output is committed under zelsuite/resources/; run it again only to change the pictures:
//   QT_QPA_PLATFORM=offscreen build-debug/bin/zelsuite-resource-generator zelsuite/resources
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Edge length in pixels of every icon; the fixed coordinates in the icon drawings below assume
// this 32 by 32 canvas, so the gear, for example, is centred on (16, 16).
const int SIZE = 32;

// Pen colour for most outlines, so that the icons share one border tone.
const QColor OUTLINE(40, 40, 40);

using Drawing = std::function<void(QPainter&)>;

// Writes the image under name in directory, printing the path on success or an error on stderr on
// failure. It returns false instead of stopping, so main can still write the remaining files and
// report the failure through its exit code.
bool save(const QString& directory, const QString& name, const QImage& image, const char* format) {
    QString path = QDir(directory).filePath(name);
    if (!image.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Renders one drawing onto a fully transparent ARGB canvas of SIZE square with antialiasing. The
// painter is ended before the image is returned, so no painter is still active on it when it is
// handed out.
QImage icon(const Drawing& draw) {
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image;
}

// Two rails with sleepers, seen from above and running away from the viewer.
void drawTrack(QPainter& p, const QRectF& area, const QColor& rail) {
    // Sleepers are drawn first in brown, so the rails drawn afterwards lie on top of them.
    p.setPen(QPen(QColor(120, 80, 40), 2.0));
    for (int i = 0; i < 4; ++i) {
        // For i from 0 to 3, the sleepers sit at 15%, 38%, 61% and 84% of the area's height.
        double y = area.top() + area.height() * (0.15 + 0.23 * i);
        // The inset shrinks toward the bottom, so upper sleepers look farther away. In drawZel's
        // 20 by 22 area, the first sleeper (y = 8.3) is inset 20 * 0.18 * 0.85 = 3.06 on each
        // side, and the last (y = 23.48) only 0.58.
        double inset = area.width() * 0.18 * (1.0 - (y - area.top()) / area.height());
        p.drawLine(QPointF(area.left() + inset, y), QPointF(area.right() - inset, y));
    }
    // The rails run from 32% and 68% of the width at the top out to 12% and 88% at the bottom, so
    // they converge toward the distance.
    p.setPen(QPen(rail, 2.2));
    p.drawLine(QPointF(area.left() + area.width() * 0.32, area.top()),
               QPointF(area.left() + area.width() * 0.12, area.bottom()));
    p.drawLine(QPointF(area.left() + area.width() * 0.68, area.top()),
               QPointF(area.left() + area.width() * 0.88, area.bottom()));
}

// A green rounded tile, darker toward the bottom, with the track drawn in white inside it.
void drawZel(QPainter& p) {
    QLinearGradient fill(0, 0, 0, SIZE);
    fill.setColorAt(0, QColor(46, 139, 87));
    fill.setColorAt(1, QColor(20, 90, 50));
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(fill);
    // The half-pixel origin puts the 1-pixel outline on pixel centres, and the 29-pixel tile ends
    // at 30.5, inside the 32-pixel canvas.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    drawTrack(p, QRectF(6, 5, 20, 22), Qt::white);
}

void drawService(QPainter& p) {
    // A gear: the service that drives the layout.
    QPainterPath gear;
    const double outer = 14, inner = 10.5;
    const int teeth = 8;
    // The outline has 16 segments of pi/8 (22.5 degrees) each, alternating between radius 14 for
    // tooth tops and 10.5 for gaps. Each segment starts with a lineTo from the previous segment's
    // end, which draws the radial flank. For example, i = 0 is an arc at r = 14 from 0 to 22.5
    // degrees, then i = 1 steps in to r = 10.5 at 22.5 degrees and runs on to 45 degrees.
    for (int i = 0; i < teeth * 2; ++i) {
        double a0 = (i * M_PI) / teeth;
        double a1 = ((i + 1) * M_PI) / teeth;
        double r = (i % 2 == 0) ? outer : inner;
        QPointF first(16 + r * std::cos(a0), 16 + r * std::sin(a0));
        QPointF second(16 + r * std::cos(a1), 16 + r * std::sin(a1));
        // Only the very first point starts the path; every later segment continues it.
        if (i == 0) {
            gear.moveTo(first);
        } else {
            gear.lineTo(first);
        }
        gear.lineTo(second);
    }
    gear.closeSubpath();
    // With the odd-even fill rule, the centre circle is enclosed by both subpaths, so it stays
    // unfilled and appears as a hole.
    gear.addEllipse(QPointF(16, 16), 4.5, 4.5);
    gear.setFillRule(Qt::OddEvenFill);
    // The gradient's centre is shifted up and left of the gear's centre, giving a light spot in
    // that corner.
    QRadialGradient fill(QPointF(12, 12), 18);
    fill.setColorAt(0, QColor(110, 160, 230));
    fill.setColorAt(1, QColor(30, 70, 150));
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(fill);
    p.drawPath(gear);
}

// A serial plug: the virtual port.
void drawPlug(QPainter& p, const QRectF& area) {
    // A trapezoid whose bottom edge is narrowed by 12% of the width on each side.
    QPolygonF shell;
    shell << QPointF(area.left(), area.top()) << QPointF(area.right(), area.top())
          << QPointF(area.right() - area.width() * 0.12, area.bottom())
          << QPointF(area.left() + area.width() * 0.12, area.bottom());
    QLinearGradient fill(0, area.top(), 0, area.bottom());
    fill.setColorAt(0, QColor(255, 170, 60));
    fill.setColorAt(1, QColor(210, 110, 20));
    p.setPen(QPen(OUTLINE, 1.2));
    p.setBrush(fill);
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 20));
    // Five pins in the upper row, at 20%, 35%, 50%, 65% and 80% of the width.
    const int topPins = 5;
    for (int i = 0; i < topPins; ++i) {
        double x = area.left() + area.width() * (0.2 + 0.15 * i);
        p.drawEllipse(QPointF(x, area.top() + area.height() * 0.35), 1.3, 1.3);
    }
    // The lower row has one pin fewer and is shifted by 7.5% of the width, so its pins fall
    // between the upper ones, at 27.5% through 72.5%.
    for (int i = 0; i < topPins - 1; ++i) {
        double x = area.left() + area.width() * (0.275 + 0.15 * i);
        p.drawEllipse(QPointF(x, area.top() + area.height() * 0.68), 1.3, 1.3);
    }
}

void drawVandrel(QPainter& p) {
    // The plug fills most of the canvas when no badge is added.
    drawPlug(p, QRectF(2, 8, 28, 16));
}

// A circle in the lower right corner (centre 23.5, radius 7.5, reaching 31) with a white bar
// across it. When plus is true, a vertical bar is added to make a plus sign. Flat caps make each
// bar end exactly 4 pixels from the centre.
void drawBadge(QPainter& p, const QColor& colour, bool plus) {
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(colour);
    p.drawEllipse(QPointF(23.5, 23.5), 7.5, 7.5);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(19.5, 23.5), QPointF(27.5, 23.5));
    if (plus) {
        p.drawLine(QPointF(23.5, 19.5), QPointF(23.5, 27.5));
    }
}

void drawVandrelPlus(QPainter& p) {
    // The plug is shrunk and moved to the upper left to leave the corner free for the badge.
    drawPlug(p, QRectF(1, 4, 24, 14));
    drawBadge(p, QColor(30, 150, 40), true);
}

void drawVandrelMinus(QPainter& p) {
    drawPlug(p, QRectF(1, 4, 24, 14));
    drawBadge(p, QColor(200, 30, 30), false);
}

void drawSystem(QPainter& p) {
    // A command station: a case with a display and a speed knob.
    QLinearGradient fill(0, 6, 0, 28);
    fill.setColorAt(0, QColor(200, 200, 205));
    fill.setColorAt(1, QColor(130, 130, 140));
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 6, 28, 21), 3, 3);
    p.setBrush(QColor(40, 200, 220));
    p.drawRect(QRectF(5, 10, 12, 6));
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QPointF(24, 17), 4.2, 4.2);
    p.setBrush(QColor(60, 60, 60));
    for (int i = 0; i < 3; ++i) {
        p.drawRect(QRectF(5 + i * 4.2, 20, 3, 3));
    }
}

void drawTrainController(QPainter& p) {
    // A speed dial with its pointer.
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(235, 235, 235));
    p.drawEllipse(QPointF(16, 17), 13, 13);
    p.setPen(QPen(QColor(30, 150, 40), 3, Qt::SolidLine, Qt::FlatCap));
    // Arc angles are in sixteenths of a degree, counted counter-clockwise from three o'clock, and
    // a negative span runs clockwise. This green band runs from 225 to 135 degrees on the left.
    // The rectangle's centre (16, 17) matches the dial's.
    p.drawArc(QRectF(6, 7, 20, 20), 225 * 16, -90 * 16);
    p.setPen(QPen(QColor(230, 160, 20), 3, Qt::SolidLine, Qt::FlatCap));
    // Amber runs from 135 to 45 degrees across the top, and red from 45 to -45 degrees on the
    // right.
    p.drawArc(QRectF(6, 7, 20, 20), 135 * 16, -90 * 16);
    p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(6, 7, 20, 20), 45 * 16, -90 * 16);
    p.setPen(QPen(OUTLINE, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The pointer leaves the centre at roughly 49 degrees, close to where amber meets red.
    p.drawLine(QPointF(16, 17), QPointF(22, 10));
    p.setBrush(OUTLINE);
    p.drawEllipse(QPointF(16, 17), 2, 2);
}

void drawKeyboard(QPainter& p) {
    // Pairs of keys, red and green, as on a keyboard of accessory decoders.
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(90, 90, 95));
    p.drawRoundedRect(QRectF(1.5, 5.5, 29, 21), 3, 3);
    // Four columns start at x = 4, 10.5, 17 and 23.5; the last key ends at 28.5, inside the case's
    // right edge at 30.5.
    for (int column = 0; column < 4; ++column) {
        double x = 4 + column * 6.5;
        p.setBrush(QColor(210, 40, 40));
        p.drawRect(QRectF(x, 8.5, 5, 6.5));
        p.setBrush(QColor(40, 170, 60));
        p.drawRect(QRectF(x, 17, 5, 6.5));
    }
}

void drawFeedback(QPainter& p) {
    // A strip of contact lamps, some occupied.
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(60, 60, 65));
    p.drawRoundedRect(QRectF(1.5, 9.5, 29, 13), 3, 3);
    // A fixed pattern of lamps: lit entries are bright yellow, the others a dull olive.
    const bool lit[] = {true, false, true, true};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(lit[i] ? QColor(255, 220, 40) : QColor(110, 100, 60));
        p.drawEllipse(QPointF(6 + i * 6.7, 16), 2.6, 2.6);
    }
}

// Every part is placed as a fraction of area: a low body 70% wide and a cab on the right 38% wide
// and 80% high. The three wheels sit at 18%, 42% and 80% of the width, centred at 85% of the
// height with a radius of 14% of the height.
void drawLoco(QPainter& p, const QRectF& area, const QColor& body) {
    double w = area.width(), h = area.height(), x = area.left(), y = area.top();
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(body);
    p.drawRect(QRectF(x, y + h * 0.35, w * 0.7, h * 0.45));
    p.drawRect(QRectF(x + w * 0.62, y, w * 0.38, h * 0.8));
    p.setBrush(QColor(200, 230, 250));
    p.drawRect(QRectF(x + w * 0.7, y + h * 0.12, w * 0.22, h * 0.25));
    p.setBrush(QColor(50, 50, 50));
    p.drawRect(QRectF(x + w * 0.1, y + h * 0.12, w * 0.12, h * 0.23));
    for (double wheel : {0.18, 0.42, 0.8}) {
        p.drawEllipse(QPointF(x + w * wheel, y + h * 0.85), h * 0.14, h * 0.14);
    }
}

void drawLocoProgrammer(QPainter& p) {
    // The locomotive is kept in the upper left so the pen polygon can cross the lower right.
    drawLoco(p, QRectF(1, 4, 26, 18), QColor(40, 80, 170));
    // A pen writing into the decoder.
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(240, 200, 40));
    QPolygonF pen;
    // The pen lies diagonally from the upper right down to its tip at (14, 29).
    pen << QPointF(30, 17) << QPointF(26.5, 13.5) << QPointF(15, 25) << QPointF(14, 29)
        << QPointF(18.5, 28.5);
    p.drawPolygon(pen);
}

void drawQuenorFinder(QPainter& p) {
    // A magnifying glass over a decoder.
    p.setPen(QPen(OUTLINE, 1));
    p.setBrush(QColor(30, 120, 60));
    // A decoder body with four legs below it.
    p.drawRect(QRectF(3, 15, 16, 12));
    p.setBrush(QColor(220, 180, 40));
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(4.5 + i * 3.8, 27, 2, 3));
    }
    // The handle is drawn before the lens, so the lens covers its upper end.
    p.setPen(QPen(QColor(70, 70, 70), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 14), QPointF(29, 21));
    p.setPen(QPen(OUTLINE, 2));
    // The lens is half transparent (alpha 170), so the decoder beneath it shows through.
    p.setBrush(QColor(200, 230, 255, 170));
    p.drawEllipse(QPointF(16, 9), 7.5, 7.5);
}

QImage logo() {
    const int width = 360, height = 180;
    // The logo is opaque (RGB32), so the gradient fill covers every pixel.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(30, 70, 50));
    sky.setColorAt(1, QColor(10, 35, 25));
    p.fillRect(image.rect(), sky);

    // A line running into the distance.
    p.setPen(QPen(QColor(150, 110, 60), 3));
    for (int i = 0; i < 9; ++i) {
        // Squaring t bunches the sleepers toward the horizon. At t = 0 a sleeper lies at y = 110
        // with half-width 20, at t = 0.5 at y = 127 with half-width 57.5, and at t = 1 at y = 178
        // with half-width 170.
        double t = i / 8.0;
        double y = 110 + t * t * 68;
        double half = 20 + t * t * 150;
        p.drawLine(QPointF(width / 2.0 - half, y), QPointF(width / 2.0 + half, y));
    }
    p.setPen(QPen(QColor(220, 220, 225), 3));
    // The rails run from 12 pixels either side of the centre at y = 108 out to 120 pixels either
    // side at the bottom edge.
    p.drawLine(QPointF(width / 2.0 - 12, 108), QPointF(width / 2.0 - 120, height));
    p.drawLine(QPointF(width / 2.0 + 12, 108), QPointF(width / 2.0 + 120, height));

    // The font is requested by family name; if that family is not installed, Qt substitutes
    // another.
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(38);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(240, 245, 240));
    p.drawText(QRectF(0, 18, width, 50), Qt::AlignCenter, QStringLiteral("Norvane Suite"));
    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(15);
    p.setFont(subtitle);
    p.setPen(QColor(170, 210, 180));
    p.drawText(QRectF(0, 66, width, 24), Qt::AlignCenter,
               QStringLiteral("Motorola \u00B7 DCC \u00B7 mfx \u00B7 HSI-88"));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // The application object is created before any painting or font use, even when the arguments
    // turn out to be wrong.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelsuite-resource-generator <directory>\n");
        return 2;
    }
    QString directory = QString::fromLocal8Bit(argv[1]);
    // Each entry pairs an output file name with its drawing function; the function pointer
    // converts to Drawing when passed to icon.
    struct Icon {
        const char* name;
        void (*draw)(QPainter&);
    };
    const Icon icons[] = {
        {"IconZEL.png", drawZel},
        {"IconService.png", drawService},
        {"IconVandrel.png", drawVandrel},
        {"IconVandrelPlus.png", drawVandrelPlus},
        {"IconVandrelMinus.png", drawVandrelMinus},
        {"IconSystem.png", drawSystem},
        {"IconTrainController.png", drawTrainController},
        {"IconKeyboard.png", drawKeyboard},
        {"IconFeedback.png", drawFeedback},
        {"IconLocoProgrammer.png", drawLocoProgrammer},
        {"IconQuenorFinder.png", drawQuenorFinder},
    };
    bool ok = true;
    for (const Icon& entry : icons) {
        // Putting save first and ok second means every file is written even after an earlier
        // failure, because && would otherwise skip the call.
        ok = save(directory, QString::fromLatin1(entry.name), icon(entry.draw), "PNG") && ok;
    }
    // The logo is converted to 24-bit RGB before being written as a BMP.
    ok = save(directory, QStringLiteral("LogoSuite.bmp"), logo().convertToFormat(QImage::Format_RGB888),
              "BMP") &&
         ok;
    // Exit code 2 means wrong usage, 1 means at least one file could not be written, and 0 means
    // all were written.
    return ok ? 0 : 1;
}
