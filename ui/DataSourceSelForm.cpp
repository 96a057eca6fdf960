/*
 * Asks for one entry of a combo box; the caller's pointers travel as integers in the entries' user
 * data and come back from execSel() once onBtnOkPressed() has let the dialog be accepted.
 */
#include "DataSourceSelForm.h"

#include "Tips.h"
#include "stylesheet.h"
#include "ui_DataSourceSelForm.h"

#include <QIcon>

DataSourceSelForm::DataSourceSelForm(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_DataSourceSelForm>())
    , movable(this)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(getStyleSheet());
    connect(ui->btnOK, &QPushButton::pressed, this, &DataSourceSelForm::onBtnOkPressed);
    connect(ui->btnClose, &QPushButton::pressed, this, &DataSourceSelForm::reject);
}

DataSourceSelForm::~DataSourceSelForm() = default;

void* DataSourceSelForm::execSel(const QString& prompt, const QList<_SelItem>& items)
{
    ui->lbSelDevice->setText(prompt);
    for (const _SelItem& item : items)
        ui->cbDevice->addItem(QIcon(item.icon), item.text, QVariant::fromValue(qint64(reinterpret_cast<quintptr>(item.data))));
    // A combo box normally makes its first added entry current by itself, so two or more entries
    // need the explicit -1, which onBtnOkPressed() takes as no choice yet.
    ui->cbDevice->setCurrentIndex(items.size() < 2 ? 0 : -1);
    if (exec() != QDialog::Accepted)
        return nullptr;
    return reinterpret_cast<void*>(quintptr(ui->cbDevice->currentData(Qt::UserRole).toLongLong()));
}

void DataSourceSelForm::onBtnOkPressed()
{
    if (ui->cbDevice->currentIndex() < 0) {
        Tips::warning(tr("IDS_PLEASE_SELECT_ONE_DATASOURCE"));
        return;
    }
    accept();
}
