// The question for the local database that a backup writes into: an existing one from the list
// or a new name typed in. Refuses names that cannot be folder names. Built on the caller's
// stack for one question.
#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class Ui_LocalDbSelForm;

class LocalDbSelForm : public QDialog {
    Q_OBJECT
public:
    // The list holds an empty first item, then the names in their order; a non-empty proposed
    // name is put into the edit field.
    LocalDbSelForm(const QStringList& names, const QString& proposedName, QWidget* parent = nullptr);
    ~LocalDbSelForm() override;

    // Runs the dialog modally: the accepted name exactly as typed (blanks kept), or an empty
    // string when the user cancelled.
    QString execGetDbName();

    // The text accepted; empty until then.
    QString dbName;

public slots:
    // Accepts a name that is not blank and holds no character a folder name cannot have, nor
    // is "." or ".."; otherwise warns and stays open.
    void onBtnOkPress();

private:
    std::unique_ptr<Ui_LocalDbSelForm> ui;
    WinMovable movable;
};
