// Draws the two background pictures of the style sheet: "subwin-bg.png" (480 x 102, orange light
// streaks at the top left fading into white, behind every dialog and message box) and
// "main-bg.png" (1920 x 356, streaks running from orange through yellow to green over white,
// behind the main window). The output is committed in res/; run this again after a change:
//   gen_backgrounds <folder>
// The drawing uses no randomness, so the same build writes the same pixels.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {
struct Streak {
    double centre;    // height of the band's middle at the left edge, as a share of the picture's height
    double rise;      // how far it climbs towards the right edge, same unit
    double amplitude; // height of its wave, same unit
    double waves;     // number of waves across the picture
    double phase;     // radians
    double width;     // thickness, same unit
    int alpha;        // opacity of the band, 0 to 255
};

// A few wide soft bands with a bright line along each, crossing at shallow angles.
const Streak kStreaks[] = {
    {0.10, 0.05, 0.06, 0.7, 0.0, 0.20, 70},
    {0.22, -0.08, 0.08, 0.9, 1.3, 0.12, 60},
    {0.30, 0.10, 0.05, 1.2, 2.1, 0.28, 45},
    {0.05, 0.20, 0.07, 0.6, 3.0, 0.10, 80},
    {0.42, -0.15, 0.09, 0.8, 4.2, 0.16, 40},
    {0.18, 0.12, 0.04, 1.5, 5.1, 0.06, 90},
    {0.55, -0.25, 0.06, 0.5, 0.7, 0.22, 30},
};

QPainterPath edge(const Streak& s, QSize size, double offset)
{
    QPainterPath path;
    const int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double y = s.centre + s.rise * t + s.amplitude * std::sin(2 * M_PI * s.waves * t + s.phase) + offset;
        const QPointF p(t * size.width(), y * size.height());
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

// The streaks alone, on a transparent layer, coloured by the gradient from left to right.
QImage streaks(QSize size, const QGradientStops& colours)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Streak& s : kStreaks) {
        QPainterPath band = edge(s, size, -s.width / 2);
        QPainterPath lower = edge(s, size, s.width / 2).toReversed();
        band.connectPath(lower);
        band.closeSubpath();
        QLinearGradient fill(0, 0, size.width(), 0);
        QGradientStops stops = colours;
        for (QGradientStop& stop : stops)
            stop.second.setAlpha(s.alpha);
        fill.setStops(stops);
        p.fillPath(band, fill);

        // The light line along the band's upper edge.
        QLinearGradient line(0, 0, size.width(), 0);
        for (QGradientStop& stop : stops)
            stop.second = stop.second.lighter(115);
        for (QGradientStop& stop : stops)
            stop.second.setAlpha(qMin(255, s.alpha * 2 + 40));
        line.setStops(stops);
        p.strokePath(edge(s, size, -s.width / 2), QPen(QBrush(line), 1.5));
    }
    return layer;
}

// Multiplies the layer's opacity by a gradient's alpha (255 keeps, 0 removes).
void fade(QImage& layer, const QGradient& mask)
{
    QPainter p(&layer);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(layer.rect(), mask);
}

QImage overWhite(const QImage& layer)
{
    QImage picture(layer.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.drawImage(0, 0, layer);
    return picture;
}

QGradient alphaRamp(QPointF from, QPointF to, double fullUntil)
{
    QLinearGradient g(from, to);
    g.setColorAt(0, QColor(0, 0, 0, 255));
    g.setColorAt(fullUntil, QColor(0, 0, 0, 255));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    return g;
}

QImage subwinBackground()
{
    const QSize size(480, 102);
    QImage layer = streaks(size, {{0, QColor(0xFE, 0x95, 0x16)}, {1, QColor(0xFF, 0xC8, 0x70)}});
    fade(layer, alphaRamp({0, 0}, {size.width() * 0.9, 0}, 0.1));
    fade(layer, alphaRamp({0, 0}, {0, double(size.height())}, 0.2));
    return overWhite(layer);
}

QImage mainBackground()
{
    const QSize size(1920, 356);
    QImage layer = streaks(size, {{0, QColor(0xFE, 0x95, 0x16)}, {0.5, QColor(0xFF, 0xDD, 0x3C)}, {1, QColor(0x8C, 0xC6, 0x3F)}});
    fade(layer, alphaRamp({0, 0}, {0, size.height() * 0.95}, 0.3));
    return overWhite(layer);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_backgrounds <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const bool ok = subwinBackground().save(out.filePath(QStringLiteral("subwin-bg.png")), "PNG")
        && mainBackground().save(out.filePath(QStringLiteral("main-bg.png")), "PNG");
    if (!ok) {
        std::fprintf(stderr, "gen_backgrounds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
