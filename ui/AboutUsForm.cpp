/*
 * Fills the About box once, at construction, with title and version, scaled picture, site link and
 * notice line; nothing is refreshed afterwards.
 */
#include "AboutUsForm.h"

#include "settings.h"
#include "stylesheet.h"
#include "ui_AboutUsForm.h"

#include <QDate>
#include <QGraphicsScene>
#include <QPixmap>

namespace {
constexpr int kPictureHeight = 64;

// The web site's root page as a link; empty without a web host, so the box then names no site.
QString homePageLink()
{
    const QUrl home = AppSettings::webServiceUrl(QStringLiteral("/"));
    if (!home.isValid())
        return {};
    // Escaped because the address goes into rich text, both as the href value and as the visible
    // words: a quote would otherwise end the attribute.
    const QString address = home.toString().toHtmlEscaped();
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
}
}

AboutUsForm::AboutUsForm(QWidget* parent)
    : QDialog(parent)
    , movable(this)
    , ui(std::make_unique<Ui_AboutUsForm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());

    ui->lbProduct->setText(QStringLiteral("%1 v%2").arg(AppSettings::productTitle(), AppSettings::versionText()));

    // Setting a scene on a view does not hand over ownership, so the dialog is made the scene's
    // parent and deletes it.
    auto* scene = new QGraphicsScene(this);
    scene->addPixmap(QPixmap(QStringLiteral(":main")).scaledToHeight(kPictureHeight, Qt::FastTransformation));
    ui->picApp->setStyleSheet(QStringLiteral("background:Transparent;border:0;"));
    ui->picApp->setScene(scene);

    ui->lbHomePage->setText(homePageLink());
    ui->lbCopyRight->setText(tr("Copyright © %1 Larkspindle").arg(QDate::currentDate().year(), 4, 10, QLatin1Char('0')));
}

AboutUsForm::~AboutUsForm() = default;
