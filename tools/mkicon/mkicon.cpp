// Draws the program's icon: a UPS tower with its charge display and a green
// power disc. One table of shapes gives both the scalable SVG and the PNG
// sizes of the hicolor theme, so they always agree. Sizes up to 24 px use a
// plainer table that stays readable at that size.
//
//   mkicon OUTDIR  ->  OUTDIR/hicolor/scalable/apps/upsmonitor.svg
//                      OUTDIR/hicolor/NxN/apps/upsmonitor.png
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <vector>

namespace {

// One drawing step of the icon. svg() and png() read v the same way, so a new Kind needs a case in
// both switches.
struct Shape {
    enum Kind { RoundRect, Disc, Polygon } kind;
    std::vector<double> v;  // RoundRect: x y w h r; Disc: cx cy r; Polygon: x y pairs
    const char* fill;
    const char* stroke;  // nullptr: none
    double strokeWidth;
};

// On a 256 by 256 grid.
const std::vector<Shape> kFull{
    {Shape::RoundRect, {52, 12, 152, 232, 22}, "#455a64", "#263238", 8},
    {Shape::RoundRect, {76, 36, 104, 48, 8}, "#1c262b", nullptr, 0},
    {Shape::RoundRect, {86, 46, 24, 28, 3}, "#66d26f", nullptr, 0},
    {Shape::RoundRect, {116, 46, 24, 28, 3}, "#66d26f", nullptr, 0},
    {Shape::RoundRect, {146, 46, 24, 28, 3}, "#66d26f", nullptr, 0},
    {Shape::Disc, {128, 170, 58}, "#2ea043", "#1c6429", 8},
    {Shape::Polygon, {136, 122, 100, 174, 124, 174, 112, 216, 156, 158, 132, 158, 152, 122}, "#ffffff", nullptr, 0},
};

// Fewer, bolder parts: the display is one bar, the outlines thicker.
const std::vector<Shape> kSmall{
    {Shape::RoundRect, {40, 8, 176, 240, 20}, "#455a64", "#263238", 16},
    {Shape::RoundRect, {72, 36, 112, 40, 6}, "#66d26f", nullptr, 0},
    {Shape::Disc, {128, 168, 64}, "#2ea043", "#1c6429", 12},
    {Shape::Polygon, {138, 116, 96, 176, 124, 176, 110, 222, 162, 156, 132, 156, 156, 116}, "#ffffff", nullptr, 0},
};

// Writes the shapes in table order, so later shapes are drawn over earlier ones. Coordinates are
// on the same 256 grid as the viewBox, so no scaling happens here.
QString svg(const std::vector<Shape>& shapes)
{
    QString s = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    for (const Shape& sh : shapes) {
        // Stroke attributes are added only when stroke is set; otherwise strokeWidth is not read.
        QString paint = QStringLiteral(" fill=\"%1\"").arg(QLatin1String(sh.fill));
        if (sh.stroke)
            paint += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-linejoin=\"round\"")
                         .arg(QLatin1String(sh.stroke))
                         .arg(sh.strokeWidth);
        const auto& v = sh.v;
        switch (sh.kind) {
        case Shape::RoundRect:
            // v[4] becomes rx only; with ry left out an SVG renderer uses the same radius, which
            // matches png() passing v[4] twice.
            s += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\"%6/>\n")
                     .arg(v[0])
                     .arg(v[1])
                     .arg(v[2])
                     .arg(v[3])
                     .arg(v[4])
                     .arg(paint);
            break;
        case Shape::Disc:
            s +=
                QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\"%4/>\n").arg(v[0]).arg(v[1]).arg(v[2]).arg(paint);
            break;
        case Shape::Polygon: {
            QStringList pts;
            // Points are taken in pairs while two values remain, so an odd trailing value is
            // skipped here and in png() alike.
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                pts << QStringLiteral("%1,%2").arg(v[i]).arg(v[i + 1]);
            // Both string arguments fill %1 and %2 in one pass, so the point list never gets a
            // second substitution.
            s += QStringLiteral("  <polygon points=\"%1\"%2/>\n").arg(pts.join(QLatin1Char(' ')), paint);
            break;
        }
        }
    }
    return s + QStringLiteral("</svg>\n");
}

QImage png(const std::vector<Shape>& shapes, int px)
{
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so only the shapes are opaque in the PNG.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 256.0, px / 256.0);
    for (const Shape& sh : shapes) {
        p.setBrush(QColor(QLatin1String(sh.fill)));
        // Round caps and joins match stroke-linejoin="round" in the SVG, so both outputs show the
        // same corners.
        p.setPen(sh.stroke ? QPen(QColor(QLatin1String(sh.stroke)), sh.strokeWidth, Qt::SolidLine, Qt::RoundCap,
                                  Qt::RoundJoin)
                           : QPen(Qt::NoPen));
        const auto& v = sh.v;
        switch (sh.kind) {
        case Shape::RoundRect: p.drawRoundedRect(QRectF(v[0], v[1], v[2], v[3]), v[4], v[4]); break;
        case Shape::Disc: p.drawEllipse(QPointF(v[0], v[1]), v[2], v[2]); break;
        case Shape::Polygon: {
            QPolygonF poly;
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                poly << QPointF(v[i], v[i + 1]);
            p.drawPolygon(poly);
            break;
        }
        }
    }
    // Painting is ended before the image is returned, so it is complete when saved.
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicon OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    const QString scalable = out + QStringLiteral("/scalable/apps");
    QFile f(scalable + QStringLiteral("/upsmonitor.svg"));
    // mkpath runs first, then open, then write, and the first failure ends the chain. Each failure
    // gives exit status 1 and names the file.
    if (!QDir().mkpath(scalable) || !f.open(QIODevice::WriteOnly) || f.write(svg(kFull).toUtf8()) < 0) {
        std::fprintf(stderr, "mkicon: cannot write %s\n", qPrintable(f.fileName()));
        return 1;
    }
    // The sizes 16, 22 and 24 take kSmall (px <= 24); every larger size uses the same table as the
    // SVG.
    for (int px : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = out + QStringLiteral("/%1x%1/apps").arg(px);
        const QString file = dir + QStringLiteral("/upsmonitor.png");
        // The first failing size stops the run, so any larger sizes are not written.
        if (!QDir().mkpath(dir) || !png(px <= 24 ? kSmall : kFull, px).save(file)) {
            std::fprintf(stderr, "mkicon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
