/*
 * Paints three fixed-size illustrations with QPainter and returns them as opaque images, which the
 * generator's main then saves. Each public function takes a white canvas, opens a painter on it
 * and draws from back to front, so later shapes cover earlier ones. The helpers work on the
 * caller's painter and leave its pen, brush or font changed, so callers set these again before
 * drawing the next shape. Contents of the phone pictures are placed relative to the screen
 * rectangle and move with it, while the encryption panel uses absolute pixels.
 */
#include "settings_pictures.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace {
const QColor kInk(0x1d, 0x1d, 0x1f);
const QColor kGrey(0x8e, 0x8e, 0x93);
const QColor kBlue(0x0a, 0x84, 0xff);
const QColor kPanel(0xf2, 0xf2, 0xf7);
const QColor kLine(0xc6, 0xc6, 0xc8);

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("sans-serif"));
    // Pixels rather than points keep the lettering in proportion to the boxes, whatever resolution
    // the image reports.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A caller's flags replace the default set entirely, so a left-aligned paragraph that should wrap
// must pass TextWordWrap again.
void text(QPainter& p, const QRectF& box, const QString& s, int pixels, const QColor& color, bool bold = false,
    int flags = Qt::AlignCenter | Qt::TextWordWrap)
{
    p.setFont(font(pixels, bold));
    p.setPen(color);
    p.drawText(box, flags, s);
}

// A phone seen from the front: dark frame, the screen inside; returns the screen's rectangle.
QRectF drawPhone(QPainter& p, const QRectF& body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2c, 0x2c, 0x2e));
    p.drawRoundedRect(body, 28, 28);
    // The frame is 10 pixels thick: a 180 x 310 body at (30, 10) gives a 160 x 290 screen at (40,
    // 20).
    const QRectF screen = body.adjusted(10, 10, -10, -10);
    p.setBrush(kPanel);
    p.drawRoundedRect(screen, 20, 20);
    return screen;
}

QImage canvas(int width, int height)
{
    // RGB32 has no transparency, which suits the pictures saved as JPEG. A new QImage holds
    // undefined pixels, hence the fill.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void drawSwitch(QPainter& p, const QRectF& r, bool on)
{
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(0x34, 0xc7, 0x59) : QColor(0xe5, 0xe5, 0xea));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob keeps 2 pixels of track around it: a 36 x 20 switch gets a 16-pixel knob, starting
    // 2 pixels from the left when off and 18 from the right when on.
    const qreal d = r.height() - 4;
    p.setBrush(Qt::white);
    p.setPen(QPen(kLine, 0.5));
    p.drawEllipse(QRectF(on ? r.right() - d - 2 : r.left() + 2, r.top() + 2, d, d));
}
}

QImage drawTrustQuestion()
{
    QImage image = canvas(240, 330);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen = drawPhone(p, QRectF(30, 10, 180, 310));
    // The dimmed home screen behind the question.
    p.setPen(Qt::NoPen);
    // Same rectangle and radius as the screen drawPhone has just filled, so the grey replaces the
    // light panel and leaves the frame intact.
    p.setBrush(QColor(0x9a, 0x9a, 0xa0));
    p.drawRoundedRect(screen, 20, 20);
    const QRectF alert(screen.left() + 10, screen.top() + 70, screen.width() - 20, 150);
    p.setBrush(QColor(0xf9, 0xf9, 0xf9));
    p.drawRoundedRect(alert, 12, 12);
    text(p, QRectF(alert.left() + 4, alert.top() + 8, alert.width() - 8, 22), QStringLiteral("Trust This Computer?"), 11,
        kInk, true);
    text(p, QRectF(alert.left() + 8, alert.top() + 32, alert.width() - 16, 54),
        QStringLiteral("Your settings and data will be accessible from this computer when connected."), 10, kInk);
    p.setPen(QPen(kLine, 1));
    // The two lines cut the lower 60 pixels of the 150-pixel alert into two 30-pixel rows, which
    // the answer texts below must match.
    p.drawLine(QPointF(alert.left(), alert.top() + 90), QPointF(alert.right(), alert.top() + 90));
    p.drawLine(QPointF(alert.left(), alert.top() + 120), QPointF(alert.right(), alert.top() + 120));
    // The answer to choose, marked.
    p.setPen(QPen(QColor(0xff, 0x3b, 0x30), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(alert.left() + 20, alert.top() + 93, alert.width() - 40, 24), 6, 6);
    text(p, QRectF(alert.left(), alert.top() + 90, alert.width(), 30), QStringLiteral("Trust"), 13, kBlue, true);
    text(p, QRectF(alert.left(), alert.top() + 120, alert.width(), 30), QStringLiteral("Don't Trust"), 13, kBlue);
    // The return value is made before the local painter is destroyed, so painting is ended
    // explicitly first.
    p.end();
    return image;
}

QImage drawICloudBackupOff()
{
    QImage image = canvas(240, 330);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen = drawPhone(p, QRectF(30, 10, 180, 310));
    text(p, QRectF(screen.left(), screen.top() + 24, screen.width(), 22), QStringLiteral("Backup"), 14, kInk, true);
    text(p, QRectF(screen.left() + 10, screen.top() + 60, screen.width() - 20, 16), QStringLiteral("BACKUP"), 9, kGrey,
        false, Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF row(screen.left() + 8, screen.top() + 78, screen.width() - 16, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(row, 8, 8);
    // The label stops 50 pixels short of the row's right edge, because the switch begins 44 pixels
    // from it.
    text(p, row.adjusted(8, 0, -50, 0), QStringLiteral("iCloud Backup"), 11, kInk, false, Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF toggle(row.right() - 44, row.center().y() - 10, 36, 20);
    drawSwitch(p, toggle, false);
    p.setPen(QPen(QColor(0xff, 0x3b, 0x30), 2));
    p.setBrush(Qt::NoBrush);
    // Growing the 36 x 20 switch by 4 on each side gives 44 x 28, so radius 14 makes the mark a
    // full pill too.
    p.drawRoundedRect(toggle.adjusted(-4, -4, 4, 4), 14, 14);
    text(p, QRectF(screen.left() + 10, row.bottom() + 8, screen.width() - 20, 90),
        QStringLiteral("Automatically back up this iPhone when it is connected to power, locked and on Wi-Fi."), 9, kGrey,
        false, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    p.end();
    return image;
}

QImage drawBackupEncryptionOff()
{
    QImage image = canvas(420, 190);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLine, 1));
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(10, 10, 400, 170), 10, 10);
    text(p, QRectF(26, 20, 370, 22), QStringLiteral("Backups"), 14, kInk, true, Qt::AlignLeft | Qt::AlignVCenter);
    // Here y is the top of the 14-pixel ring. The 20-pixel label box starts 3 higher, so both are
    // centred on y + 7.
    const auto radio = [&](qreal y, bool chosen, const QString& label) {
        p.setPen(QPen(kGrey, 1));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(30, y, 14, 14));
        if (chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawEllipse(QRectF(33, y + 3, 8, 8));
        }
        text(p, QRectF(52, y - 3, 340, 20), label, 12, kInk, false, Qt::AlignLeft | Qt::AlignVCenter);
    };
    radio(54, false, QStringLiteral("iCloud"));
    radio(80, true, QStringLiteral("This Computer"));
    // The box to untick, unticked and marked.
    const QRectF box(52, 110, 14, 14);
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 3, 3);
    text(p, QRectF(74, 107, 320, 20), QStringLiteral("Encrypt iPhone backup"), 12, kInk, false,
        Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(QPen(QColor(0xff, 0x3b, 0x30), 2));
    // Without this the mark would be filled with the white brush left from the tick box and hide
    // the box and its label.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(46, 103, 200, 28), 6, 6);
    text(p, QRectF(74, 134, 320, 36),
        QStringLiteral("This will allow account passwords, Health, and HomeKit data to be backed up."), 10, kGrey,
        false, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    p.end();
    return image;
}
