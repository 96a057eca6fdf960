#include "LocalDbSelForm.h"

#include "Tips.h"
#include "stylesheet.h"
#include "textutil.h"
#include "ui_LocalDbSelForm.h"

#include <QLineEdit>

namespace {
// Characters that no folder name may hold on any of the systems the program ran on, and the
// control characters that would make a name nobody can type again.
const QString kRefusedCharacters = QStringLiteral("\\/:*?\"<>|\n\r\t");

bool isFolderName(const QString& name)
{
    for (const QChar c : name) {
        if (kRefusedCharacters.contains(c))
            return false;
    }
    // "." and ".." name the local-databases folder itself and the one above it.
    return name != QLatin1String(".") && name != QLatin1String("..");
}
}

LocalDbSelForm::LocalDbSelForm(const QStringList& names, const QString& proposedName, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_LocalDbSelForm>())
    , movable(this)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    connect(ui->btnOK, &QPushButton::pressed, this, &LocalDbSelForm::onBtnOkPress);
    connect(ui->btnClose, &QPushButton::pressed, this, &LocalDbSelForm::reject);
    ui->cbLocalDbNames->addItem(QString());
    ui->cbLocalDbNames->addItems(names);
    ui->cbLocalDbNames->setCurrentIndex(-1);
    if (!proposedName.isEmpty())
        ui->cbLocalDbNames->lineEdit()->setText(proposedName);
}

LocalDbSelForm::~LocalDbSelForm() = default;

QString LocalDbSelForm::execGetDbName()
{
    if (exec() == QDialog::Accepted && !dbName.isEmpty())
        return dbName;
    return QString();
}

void LocalDbSelForm::onBtnOkPress()
{
    dbName = ui->cbLocalDbNames->currentText();
    if (dbName.trimmed().isEmpty()) {
        Tips::warning(tr("IDS_PLEASE_SELECT_DATABASE_OR_INPUT_NEW_NAME"));
        return;
    }
    if (!isFolderName(dbName)) {
        // The box shows rich text, in which the "< >" of the warning would vanish.
        Tips::warning(g_htmlEncode(tr("IDS_INVALID_LOCALDB_NAME")));
        return;
    }
    accept();
}
