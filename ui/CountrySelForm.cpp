/*
 * Lets the user pick a country from a list read once from a database. The rows stay in `countries`
 * while the list widget shows those that match the keyword, so a filter can be widened again
 * without another query. Each entry carries its code, which accept() hands out through
 * selectedMmc. The two static functions work without a dialog and share mmcFile() for the path.
 */
#include "CountrySelForm.h"

#include "CountryLibDb.h"
#include "Tips.h"
#include "path_contain.h"
#include "stylesheet.h"
#include "textutil.h"
#include "ui_CountrySelForm.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {
// The file of the id, or "" when the id is not one name inside the folder.
QString mmcFile(const QDir& dir, const QString& id)
{
    const QString folder = QDir::cleanPath(dir.absolutePath());
    const QString path = g_containedPath(folder, id + QStringLiteral(".mmc"));
    // The comparison is textual, which is why the folder is cleaned first: an id "a/b" gives a
    // path whose parent is "FOLDER/a" and is refused.
    if (path.isEmpty() || QFileInfo(path).path() != folder)
        return {};
    return path;
}
}

CountrySelForm::CountrySelForm(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_CountrySelForm>())
    , movable(this)
{
    ui->setupUi(this);
    connect(ui->txtKW, &QLineEdit::textChanged, this, &CountrySelForm::kwinput);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    try {
        readCountries();
        countriesRead = true;
    } catch (const std::exception& e) {
        // Rows may have been read before the failure; dropping them leaves no partial list to
        // choose from, and countriesRead stays false so that reject() can close the dialog.
        countries.clear();
        ui->ltCountries->clear();
        Tips::error(QString::fromUtf8(e.what()));
    }
}

// Defined here, where Ui_CountrySelForm is complete, as unique_ptr needs to delete it.
CountrySelForm::~CountrySelForm() = default;

void CountrySelForm::readCountries()
{
    CountryLibDb database(QString{});
    database.openCheck();
    // SQLite counts characters from 1, so start 0 with length 4 yields positions 1 to 3: "26201"
    // gives "262".
    Sqlite3Cursor rows = database.queryThrow(Sqlite3Sql("select pnum, n, substr(mmc,0,4) as mmc from countries order by n asc"));
    while (rows.moveNext())
        countries.append({rows.getText(QStringLiteral("mmc")),
            QStringLiteral("%1 (+%2)").arg(rows.getText(QStringLiteral("n")), rows.getText(QStringLiteral("pnum")))});
    for (const CountryItem& item : countries)
        addEntry(item);
}

void CountrySelForm::addEntry(const CountryItem& item)
{
    // The list widget given as parent appends the entry and owns it, so clear() in kwinput()
    // deletes it.
    auto* entry = new QListWidgetItem(item.label, ui->ltCountries);
    entry->setData(Qt::UserRole, item.mmc);
}

void CountrySelForm::kwinput(const QString& kw)
{
    ui->ltCountries->clear();
    for (const CountryItem& item : countries) {
        if (item.label.contains(kw, Qt::CaseInsensitive))
            addEntry(item);
    }
}

void CountrySelForm::accept()
{
    const QListWidgetItem* current = ui->ltCountries->currentItem();
    if (!current) {
        Tips::warning(tr("IDS_CANT_CONTINUE_WITHOUT_SEL_ONE_COUNTRY"));
        return;
    }
    // Country names come from a database file: they are shown as text, never as markup.
    if (!Tips::question(tr("IDS_CONFIRM_SEL_COUNTRY_%1").arg(g_htmlEncode(current->text()))))
        return;
    selectedMmc = current->data(Qt::UserRole).toString();
    QDialog::accept();
}

void CountrySelForm::reject()
{
    // Only an accepted choice ends the question; without countries nothing could.
    if (!countriesRead)
        QDialog::reject();
}

void CountrySelForm::cacheMMC(const QString& mmc, const QDir& dir, const QString& id)
{
    const QString path = mmcFile(dir, id);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(mmc.toUtf8());
    file.flush();
    file.close();
}

QString CountrySelForm::MMCCache(const QDir& dir, const QString& id)
{
    const QString path = mmcFile(dir, id);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Without a zero byte the whole file is the code; "262" followed by a zero byte and more gives
    // "262".
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}
