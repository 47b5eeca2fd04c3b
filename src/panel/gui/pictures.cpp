/*
 * Paints the power-flow diagram's pictures with QPainter instead of loading image files.
 * Background lays down the navy field, the leads, the socket, both side panels, the computer, the
 * cabinet and the flow channels. Block draws one of eight filter, charger or inverter tiles in an
 * active or inactive colour scheme, and Battery draws a battery on a transparent canvas. Each
 * public function gets its image from Canvas at the given device pixel ratio, so the drawing below
 * works in logical pixels. Positions are either fixed pixels or twips, turned into pixels by
 * PxRect or by dividing by 15.
 */
#include "panel/gui/pictures.h"

#include "gui/formtools.h"
#include "panel/flowmath.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

namespace ups::pictures {

namespace {

const QColor kNavy(0, 0, 112);
const QColor kPanelGrey(192, 192, 192);
const QColor kCabinetGrey(168, 172, 180);
const QColor kDarkEdge(64, 64, 72);
const QColor kLightEdge(236, 236, 240);
const QColor kSocketBlue(40, 96, 200);
const QColor kComputerBlue(48, 112, 216);

// Pixel size instead of point size keeps each caption the same number of logical pixels whatever
// the screen's dpi setting. Full hinting snaps the small glyphs used here (5 to 12 px) to the
// pixel grid.
QFont PixelFont(int px, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// A raised or sunken bevelled box, the usual look of a front panel.
void Bevel(QPainter& p, const QRect& r, const QColor& face, bool raised)
{
    p.fillRect(r, face);
    // The light edge goes on top and left and the dark edge on bottom and right, so swapping them
    // through raised turns the same box into a sunken well. The lines sit on r's own outer pixels
    // and overdraw the fill there.
    const QColor hi = raised ? kLightEdge : kDarkEdge;
    const QColor lo = raised ? kDarkEdge : kLightEdge;
    p.setPen(hi);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(lo);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void Text(QPainter& p, const QRect& r, const QString& s, const QFont& f, const QColor& c, int flags = Qt::AlignCenter)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
}

// Draws the wall socket at fixed pixels on the left: a dark-rimmed blue plate with a lighter
// inset, then two outlets 33 px apart (tops at y 63 and 96), each with two slots and a round hole.
void Socket(QPainter& p)
{
    const QRect plate(8, 57, 36, 72);
    p.setPen(QPen(QColor(20, 48, 120), 1));
    p.setBrush(kSocketBlue);
    p.drawRoundedRect(plate, 5, 5);
    p.setBrush(QColor(90, 150, 240));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(plate.adjusted(2, 2, -2, -2), 4, 4);
    for (int k = 0; k < 2; ++k) {
        const QRect outlet(13, 63 + k * 33, 26, 27);
        p.setBrush(QColor(230, 236, 250));
        p.setPen(QPen(QColor(20, 48, 120), 1));
        p.drawEllipse(outlet);
        p.setBrush(QColor(20, 30, 60));
        p.setPen(Qt::NoPen);
        p.drawRect(outlet.x() + 7, outlet.y() + 7, 3, 8);
        p.drawRect(outlet.x() + 16, outlet.y() + 7, 3, 8);
        p.drawEllipse(QRect(outlet.x() + 11, outlet.y() + 17, 4, 4));
    }
}

// Input or output panel: a heading, a value field and the bar frame.
void SidePanel(QPainter& p, int left, int valueLeftTw, const QString& foot)
{
    // left is the panel's x in pixels, while valueLeftTw is in twips and places both the value
    // field and the bar frame below it.
    const QRect panel(left, 44, 59, 235);
    Bevel(p, panel, kPanelGrey, true);
    Text(p, QRect(left, 47, 59, 14), QStringLiteral("Volts"), PixelFont(11), Qt::black);
    // Value field behind the voltage label.
    const QRect field = PxRect(valueLeftTw, 1170, 435, 255).adjusted(-3, -1, 3, 1);
    Bevel(p, field, QColor(248, 248, 240), false);
    // Bar frame: the bar stands on y = 3680 twips and is at most 2055 high.
    const int barLeft = qRound((valueLeftTw - 30) / 15.0);
    const QRect frame(barLeft - 3, 104, 29 + 6, 246 - 104 + 3);
    Bevel(p, frame, QColor(24, 24, 28), false);
    p.setPen(QColor(120, 120, 128));
    // Ticks fall every 50 V from 0 to 300, at 3680 − 2115·v/300 twips. 0 V lands at y 245 and 250
    // V at 128, while 300 V lands at 104, which the check below drops because it would sit on the
    // frame's top edge.
    for (int v = 0; v <= 300; v += 50) {
        const int y = qRound((3680 - 2115.0 * v / 300) / 15.0);
        if (y < frame.top() + 2)
            continue;
        p.drawLine(frame.left() + 1, y, frame.left() + 3, y);
        p.drawLine(frame.right() - 3, y, frame.right() - 1, y);
    }
    // The footer caption goes below the bar frame, inside the raised panel.
    Text(p, QRect(left, 254, 59, 16), foot, PixelFont(10), QColor(32, 32, 40));
}

// Draws the computer at fixed pixels on the right. It has a blue case with a gradient glass inset
// 5 px (8 px at the bottom), a neck, and a base with a dark slot and a green light.
void Computer(QPainter& p)
{
    const QRect screen(557, 50, 64, 56);
    p.setPen(QPen(QColor(16, 40, 110), 1));
    p.setBrush(kComputerBlue);
    p.drawRoundedRect(screen, 3, 3);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setColorAt(0, QColor(170, 210, 255));
    glass.setColorAt(1, QColor(40, 90, 180));
    p.setBrush(glass);
    p.setPen(Qt::NoPen);
    p.drawRect(screen.adjusted(5, 5, -5, -8));
    p.setBrush(kComputerBlue);
    p.drawRect(583, 106, 12, 8);
    p.setPen(QPen(QColor(16, 40, 110), 1));
    p.drawRoundedRect(QRect(562, 114, 54, 20), 3, 3);
    p.setBrush(QColor(20, 40, 90));
    p.setPen(Qt::NoPen);
    p.drawRect(568, 121, 30, 3);
    p.setBrush(QColor(120, 255, 120));
    p.drawRect(604, 121, 5, 3);
}

// The groove a flow line runs in: a dark rim round the channel colour.
void Channel(QPainter& p, const flow::FlowLine& line)
{
    QPainterPath path;
    // FlowLine points are in twips and are divided by 15 into pixels. Each line is two straight
    // segments meeting at corner.
    path.moveTo(line.start.x / 15.0, line.start.y / 15.0);
    path.lineTo(line.corner.x / 15.0, line.corner.y / 15.0);
    path.lineTo(line.end.x / 15.0, line.end.y / 15.0);
    p.setBrush(Qt::NoBrush);
    // The 10 px grey stroke goes first and the 6 px channel stroke over it, leaving a 2 px rim on
    // each side. Square caps and mitre joins keep the ends and the corner sharp.
    p.setPen(QPen(QColor(96, 100, 110), 10, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
    // This is the same palette colour used when a dash is erased, so an erased dash blends back
    // into the groove.
    p.setPen(QPen(ChannelColour(), 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(path);
}

void Cabinet(QPainter& p)
{
    const QRect cab(131, 22, 344, 279);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 40));
    // The shadow is the same rounded rectangle moved 4 px right and down, painted first so the
    // body covers all of it but the lower-right edge.
    p.drawRoundedRect(cab.translated(4, 4), 8, 8);
    QLinearGradient body(cab.topLeft(), cab.bottomLeft());
    body.setColorAt(0, QColor(200, 204, 212));
    body.setColorAt(1, kCabinetGrey);
    p.setBrush(body);
    p.setPen(QPen(kDarkEdge, 2));
    p.drawRoundedRect(cab, 8, 8);
    p.setPen(QPen(kLightEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cab.adjusted(3, 3, -3, -3), 6, 6);
    Text(p, QRect(cab.left() + 10, cab.top() + 6, 120, 14), QStringLiteral("UPS"), PixelFont(12), QColor(40, 44, 60),
         Qt::AlignLeft | Qt::AlignVCenter);

    // Outlines of the four blocks, a little larger than the pictures.
    const QRect blocks[] = {PxRect(2160, 1080, 975, 585), PxRect(6000, 1080, 975, 600), PxRect(3150, 2670, 915, 540),
                            PxRect(5040, 2670, 945, 555)};
    // Each block outline grows 3 px up and left and 2 px down and right beyond its picture's twip
    // rectangle.
    for (const QRect& b : blocks) {
        p.setPen(QPen(kDarkEdge, 1));
        p.setBrush(QColor(128, 132, 140));
        p.drawRect(b.adjusted(-3, -3, 2, 2));
    }

    // Battery cylinder behind the battery picture.
    const QRect batt = PxRect(4280, 3600, 555, 705).adjusted(-5, -6, 5, 5);
    p.setPen(QPen(kDarkEdge, 1));
    p.setBrush(QColor(140, 144, 152));
    // The body is shrunk 4 px top and bottom so the 8 px ellipses form rounded ends. The
    // borderless rectangle then covers the bottom ellipse's upper outline, and the lighter top
    // ellipse goes last so it lies over the body.
    p.drawRect(batt.adjusted(0, 4, 0, -4));
    p.drawEllipse(QRect(batt.left(), batt.bottom() - 8, batt.width(), 8));
    p.setPen(Qt::NoPen);
    p.drawRect(batt.adjusted(1, 5, -1, -5));
    p.setPen(QPen(kDarkEdge, 1));
    p.setBrush(QColor(176, 180, 188));
    p.drawEllipse(QRect(batt.left(), batt.top(), batt.width(), 8));

    // Run-time and load boxes round their labels.
    const auto infoBox = [&](int labelX, const QString& top, const QString& unit) {
        const QRect label = PxRect(labelX, 4080, 345, 195);
        // The box starts 14 px left of the label, is 44 px wider than it, and sits at a fixed y of
        // 256 with a height of 40. This leaves a line above for the caption and room on the right
        // for the unit.
        const QRect box(label.left() - 14, 256, label.width() + 44, 40);
        Bevel(p, box, QColor(224, 226, 232), false);
        Text(p, QRect(box.left(), box.top() + 2, box.width(), 13), top, PixelFont(10), QColor(32, 32, 48));
        // The light patch under the value label is 2 px wider on each side and 1 px taller.
        p.fillRect(label.adjusted(-2, 0, 2, 1), QColor(248, 248, 240));
        Text(p, QRect(label.right() + 4, label.top(), 22, label.height()), unit, PixelFont(10), QColor(32, 32, 48),
             Qt::AlignLeft | Qt::AlignVCenter);
    };
    infoBox(2340, QStringLiteral("Run Time"), QStringLiteral("min."));
    infoBox(6150, QStringLiteral("Load"), QStringLiteral("%"));
}

// A trace of one of the three kinds, from x0 to x1 around the mid line.
enum class Trace { Jagged, Sine, Flat };

void DrawTrace(QPainter& p, Trace kind, qreal x0, qreal x1, qreal mid)
{
    QPainterPath path;
    // Draws 25 points over one full period, with k from 0 to 24 and the angle from 0 to 2π. Flat
    // keeps every point at mid.
    const int steps = 24;
    for (int k = 0; k <= steps; ++k) {
        const qreal x = x0 + (x1 - x0) * k / steps;
        qreal y = mid;
        const qreal a = 2 * M_PI * k / steps;
        // Sine swings 4.5 px. Jagged uses a 4 px sine plus an offset that repeats every three
        // points: 2.5 px up when k % 3 is 1, 2 px down when it is 2, and none when it is 0.
        if (kind == Trace::Sine)
            y = mid - 4.5 * std::sin(a);
        else if (kind == Trace::Jagged)
            y = mid - 4.0 * std::sin(a) - ((k % 3 == 1) ? 2.5 : (k % 3 == 2 ? -2.0 : 0));
        if (k == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.drawPath(path);
}

// A transparent or filled canvas of `size` logical pixels at `ratio`; a
// painter on it draws in logical pixels.
QImage Canvas(QSize size, qreal ratio, QImage::Format format)
{
    // The buffer holds size × ratio device pixels; for example, 628×324 at ratio 1.5 gives
    // 942×486. Setting the ratio makes a painter address it as size logical pixels. Its pixels
    // start unset, and each caller fills or paints all of them.
    QImage img((QSizeF(size) * ratio).toSize(), format);
    img.setDevicePixelRatio(ratio);
    return img;
}

}  // namespace

// The palette's Button colour is read on each call, so the channels follow the application
// palette.
QColor ChannelColour() { return QGuiApplication::palette().color(QPalette::Button); }

QImage Background(qreal ratio)
{
    // The RGB32 format is opaque, and the gradient fill below covers every pixel.
    QImage img = Canvas({kBackgroundWidth, kBackgroundHeight}, ratio, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient field(0, 0, 0, kBackgroundHeight);
    field.setColorAt(0, QColor(0, 0, 128));
    field.setColorAt(1, kNavy.darker(130));
    p.fillRect(img.rect(), field);
    // Antialiasing is on for the curved pictures and the leads. It is turned off before the
    // cabinet and channels so their straight edges stay on whole pixels.
    p.setRenderHint(QPainter::Antialiasing);

    // Light grey leads joining socket, panels, cabinet and computer.
    p.setPen(QPen(QColor(200, 204, 212), 3));
    p.drawLine(44, 93, 61, 93);
    p.drawLine(547, 93, 557, 93);
    p.drawLine(589, 134, 589, 150);

    Socket(p);
    SidePanel(p, 61, 1170, QStringLiteral("PHASE:1"));
    SidePanel(p, 489, 7590, QStringLiteral("PHASE:1"));
    Computer(p);

    p.setRenderHint(QPainter::Antialiasing, false);
    Cabinet(p);
    // Channels are painted last, over the cabinet and its block outlines.
    for (const auto& line : flow::kFlowLines)
        Channel(p, line);
    return img;
}

QImage Block(int index, qreal ratio, QSize size)
{
    // Indexes run from 1 to 8: odd indexes are active and even ones inactive, with block = (index
    // − 1) / 2. For example, index 6 is block 2 (Charger), inactive.
    if (index < 1 || index > 8)
        return {};
    const bool active = index % 2 == 1;
    const int block = (index - 1) / 2;  // 0 input filter, 1 output filter, 2 charger, 3 inverter
    // These tables are indexed by block. They give each block's input trace, output trace and
    // caption word.
    static const Trace in[] = {Trace::Jagged, Trace::Sine, Trace::Sine, Trace::Flat};
    static const Trace out[] = {Trace::Sine, Trace::Sine, Trace::Flat, Trace::Sine};
    static const char* words[] = {"Filter", "Filter", "Charger", "Inverter"};

    const QColor ground = active ? QColor(0, 88, 0) : QColor(150, 150, 150);
    const QColor symbol = active ? QColor(64, 255, 64) : QColor(255, 255, 255);
    const QColor strip = active ? QColor(96, 224, 96) : QColor(208, 208, 208);
    const QColor word = active ? QColor(0, 0, 0) : QColor(72, 72, 72);

    QImage img = Canvas(size, ratio, QImage::Format_RGB32);
    img.fill(ground);
    QPainter p(&img);
    // Drawn in the picture's own 57 by 32 units, stretched to the box.
    p.scale(qreal(size.width()) / kBlockWidth, qreal(size.height()) / kBlockHeight);
    p.fillRect(QRect(0, 21, kBlockWidth, 11), strip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(symbol, 1.4));
    // The input trace runs from 3 to 20 and the output trace from 37 to 54. This leaves the
    // 14-unit square between them, crossed by a diagonal.
    DrawTrace(p, in[block], 3, 20, 10.5);
    DrawTrace(p, out[block], 37, 54, 10.5);
    p.setPen(QPen(symbol, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(21.5, 3.5, 14, 14));
    p.drawLine(QPointF(22.5, 16.5), QPointF(34.5, 4.5));
    p.setRenderHint(QPainter::Antialiasing, false);
    // The word is centred in the light strip drawn across the bottom 11 units.
    Text(p, QRect(0, 21, kBlockWidth, 11), QString::fromLatin1(words[block]), PixelFont(9), word);
    return img;
}

QImage Battery(qreal ratio)
{
    // Premultiplied ARGB filled with transparent keeps everything outside the battery shape
    // see-through, so the background shows around it.
    QImage img = Canvas({kBatteryWidth, kBatteryHeight}, ratio, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 96, 0), 1));
    p.setBrush(QColor(200, 170, 0));
    // The terminal is drawn first, from y 0.5 to 6.5, and the body starting at 5.5 overlaps its
    // lower edge.
    p.drawRoundedRect(QRectF(12.5, 0.5, 12, 6), 1.5, 1.5);
    QLinearGradient body(0, 0, kBatteryWidth, 0);
    body.setColorAt(0, QColor(255, 214, 0));
    body.setColorAt(0.45, QColor(255, 246, 120));
    body.setColorAt(1, QColor(224, 176, 0));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0.5, 5.5, 36, 41), 4, 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The font starts at 8 px. The loop below stops at 5 px even if CHARGE is still wider than 33
    // px.
    QFont f = PixelFont(8);
    // Shrink until CHARGE fits across the body.
    while (QFontMetrics(f).horizontalAdvance(QStringLiteral("CHARGE")) > 33 && f.pixelSize() > 5)
        f.setPixelSize(f.pixelSize() - 1);
    // DIS- and CHARGE are drawn on two 11 px lines at y 13 and 25, in the same fitted font.
    Text(p, QRect(0, 13, kBatteryWidth, 11), QStringLiteral("DIS-"), f, QColor(210, 0, 0));
    Text(p, QRect(0, 25, kBatteryWidth, 11), QStringLiteral("CHARGE"), f, QColor(210, 0, 0));
    return img;
}

}  // namespace ups::pictures
