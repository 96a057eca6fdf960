// The question for a phone's country, picked from the countries database with a keyword that
// filters the list. The caller runs it with exec() and reads selectedMmc once it was accepted.
// With the countries read, only an accepted choice ends it (Escape does nothing); without them
// there is nothing to choose, and Escape closes it.
//
// cacheMMC and MMCCache keep such a code in a small file "ID.mmc" of a folder.
#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QDir>
#include <QList>
#include <QString>

#include <memory>

class Ui_CountrySelForm;

class CountrySelForm : public QDialog {
    Q_OBJECT
public:
    // One country of the list: its mobile country code (three characters) and "NAME (+CODE)".
    struct CountryItem {
        QString mmc;
        QString label;
    };

    // Reads every country, by name; a database that cannot be read gives its error box and an
    // empty list.
    explicit CountrySelForm(QWidget* parent = nullptr);
    ~CountrySelForm() override;

    // Stores the code as the file ID.mmc of the folder (replacing it); nothing happens when the
    // file cannot be written or the id is not a plain name inside the folder.
    static void cacheMMC(const QString& mmc, const QDir& dir, const QString& id);
    // The code stored there, up to its first zero byte; "" when there is none or the id is not
    // a plain name inside the folder.
    static QString MMCCache(const QDir& dir, const QString& id);

    // The code of the accepted country; empty until then.
    QString selectedMmc;

public slots:
    // Asks to confirm the current country and accepts on Yes; without one it only warns.
    void accept() override;
    void reject() override;
    // Shows the countries whose label holds the keyword in any letter case; all for "".
    void kwinput(const QString& kw);

private:
    void readCountries();
    void addEntry(const CountryItem& item);

    std::unique_ptr<Ui_CountrySelForm> ui;
    WinMovable movable;
    QList<CountryItem> countries;
    bool countriesRead = false;
};
