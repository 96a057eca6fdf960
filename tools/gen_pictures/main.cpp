// Makes the 18-pixel pictures of the main tree, the message list and the search field, the
// 64-pixel pictures of the menus and the tool bar, and the program's own picture (the About
// box's), and the pictures of the boxes about the phone's settings (settings_pictures.h),
// committed in res/ui/ (res/ui.qrc gives them their resource names). Most are icons of
// the GNOME Project's Adwaita theme (Debian's adwaita-icon-theme, CC-BY-SA-3.0 or LGPL-3),
// scaled smoothly from the largest size the theme has; the theme has no message bubbles, so the
// four direction-and-service pictures and the program's picture are drawn here. Run this again
// after a change:
//   gen_pictures <output folder> [<Adwaita folder, default /usr/share/icons/Adwaita>]
// The drawing uses no randomness, so the same build writes the same pixels.
#include "settings_pictures.h"

#include <QColor>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {
constexpr int kSize = 18;
// The menus' and the tool bar's pictures; the tool bar shows them at 60 pixels.
constexpr int kCommandSize = 64;
// The program's picture; the About box shows it 64 pixels high.
constexpr int kMainSize = 128;
// Drawn this many times larger, then scaled down, for smooth edges.
constexpr int kOversample = 4;

struct ThemeIcon {
    const char* output;
    const char* source; // below the theme's folder
    int size;
};

const ThemeIcon kThemeIcons[] = {
    {"devices.png", "48x48/devices/computer.png", kSize},
    {"databases.png", "48x48/places/folder-documents.png", kSize},
    {"iphone.png", "48x48/devices/phone-apple-iphone-symbolic.symbolic.png", kSize},
    {"android.png", "48x48/devices/phone-old-symbolic.symbolic.png", kSize},
    {"database.png", "48x48/devices/drive-harddisk-symbolic.symbolic.png", kSize},
    {"group.png", "48x48/places/network-workgroup.png", kSize},
    {"contact.png", "48x48/status/avatar-default-symbolic.symbolic.png", kSize},
    {"search.png", "48x48/actions/system-search-symbolic.symbolic.png", kSize},
    {"backup.png", "512x512/devices/drive-harddisk.png", kCommandSize},
    {"db2i.png", "512x512/devices/phone.png", kCommandSize},
    {"export.png", "48x48/legacy/document-save-as.png", kCommandSize},
    {"print.png", "512x512/devices/printer.png", kCommandSize},
    {"delete.png", "256x256/places/user-trash.png", kCommandSize},
    {"import_itunes.png", "512x512/places/folder-download.png", kCommandSize},
    {"open_db_folder.png", "512x512/places/folder-open.png", kCommandSize},
    {"exit.png", "48x48/legacy/application-exit.png", kCommandSize},
    {"help.png", "48x48/legacy/help-browser.png", kCommandSize},
    {"unmount.png", "48x48/legacy/media-eject.png", kCommandSize},
};

struct Bubble {
    const char* output;
    QColor colour;
    bool sent; // sent bubbles point right and are filled, received ones point left and are outlined
};

const Bubble kBubbles[] = {
    {"imsg-send.png", QColor(0x1c, 0x71, 0xd8), true},
    {"imsg-rec.png", QColor(0x1c, 0x71, 0xd8), false},
    {"icon_sms-sent.png", QColor(0x2e, 0xc2, 0x7e), true},
    {"icon_sms-receive.png", QColor(0x2e, 0xc2, 0x7e), false},
};

// A rounded speech bubble with its tail at the lower corner of the side it points to.
QImage drawBubble(const Bubble& b, int size = kSize)
{
    const int side = size * kOversample;
    const double s = side;
    QImage big(side, side, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    QPainter p(&big);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = s * 0.09;
    const QRectF body(pen, s * 0.12, s - 2 * pen, s * 0.62);
    QPainterPath path;
    path.addRoundedRect(body, s * 0.24, s * 0.24);
    QPainterPath tail;
    const double baseX = b.sent ? body.right() - s * 0.30 : body.left() + s * 0.30;
    const double tipX = b.sent ? s - pen * 0.6 : pen * 0.6;
    tail.moveTo(baseX - s * 0.10, body.bottom() - s * 0.05);
    tail.lineTo(tipX, s * 0.92);
    tail.lineTo(baseX + s * 0.10, body.bottom() - s * 0.05);
    tail.closeSubpath();
    path = path.united(tail);
    if (b.sent) {
        p.fillPath(path, b.colour);
    } else {
        p.fillPath(path, Qt::white);
        p.setPen(QPen(b.colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    // Three dots of text inside.
    const QColor dots = b.sent ? QColor(Qt::white) : b.colour;
    p.setPen(Qt::NoPen);
    p.setBrush(dots);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(body.center().x() + i * s * 0.2, body.center().y()), s * 0.065, s * 0.065);
    p.end();
    return big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The program's picture: a sent iMessage bubble over a received SMS bubble.
QImage drawMain()
{
    const QImage back = drawBubble(kBubbles[3], kMainSize * 3 / 4);
    const QImage front = drawBubble(kBubbles[0], kMainSize * 3 / 4);
    QImage picture(kMainSize, kMainSize, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.drawImage(0, 0, back);
    p.drawImage(kMainSize - front.width(), kMainSize - front.height(), front);
    p.end();
    return picture;
}

bool save(const QImage& image, const QDir& out, const char* name, const char* format = "PNG")
{
    if (image.isNull() || !image.save(out.filePath(QString::fromLatin1(name)), format, format[0] == 'J' ? 90 : -1)) {
        std::fprintf(stderr, "cannot write %s\n", name);
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen_pictures <output folder> [<Adwaita folder>]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QDir theme(QString::fromLocal8Bit(argc == 3 ? argv[2] : "/usr/share/icons/Adwaita"));
    bool ok = QDir().mkpath(out.path());
    for (const ThemeIcon& icon : kThemeIcons) {
        const QImage source(theme.filePath(QString::fromLatin1(icon.source)));
        if (source.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", icon.source);
            ok = false;
            continue;
        }
        ok = save(source.scaled(icon.size, icon.size, Qt::KeepAspectRatio, Qt::SmoothTransformation), out, icon.output) && ok;
    }
    for (const Bubble& bubble : kBubbles)
        ok = save(drawBubble(bubble), out, bubble.output) && ok;
    ok = save(drawMain(), out, "main.png") && ok;
    ok = save(drawTrustQuestion(), out, "trust_iphone.png") && ok;
    ok = save(drawICloudBackupOff(), out, "close_icloudbk.jpg", "JPEG") && ok;
    ok = save(drawBackupEncryptionOff(), out, "close_itunesbkenc.jpg", "JPEG") && ok;
    return ok ? 0 : 1;
}
