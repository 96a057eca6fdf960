// The question "which one?" over a fixed list of entries (the target device of a transfer).
// Built on the caller's stack for one question: execSel fills the list each time it is called.
#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class Ui_DataSourceSelForm;

class DataSourceSelForm : public QDialog {
    Q_OBJECT
public:
    // One entry offered: the icon's resource path, the text shown and the caller's object
    // (a tree node), which is handed back when the entry is chosen and never followed here.
    struct _SelItem {
        _SelItem(const QString& icon, const QString& text, void* data)
            : icon(icon), text(text), data(data)
        {
        }
        QString icon;
        QString text;
        void* data;
    };

    explicit DataSourceSelForm(QWidget* parent = nullptr);
    ~DataSourceSelForm() override;

    // Shows the prompt and the entries and runs the dialog modally: the chosen entry's data,
    // or null when the user cancelled. A single entry is preselected; with two or more the user
    // has to pick one.
    void* execSel(const QString& prompt, const QList<_SelItem>& items);

public slots:
    // Accepts only with a current entry; otherwise warns and stays open.
    void onBtnOkPressed();

private:
    std::unique_ptr<Ui_DataSourceSelForm> ui;
    WinMovable movable;
};
