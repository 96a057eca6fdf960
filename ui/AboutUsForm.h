// The About box of the Help menu: a frameless dialog with the program's picture, its title and
// version, a notice line with the current year and a link to the maker's web site.
#pragma once

#include "WinMovable.h"

#include <QDialog>

#include <memory>

class Ui_AboutUsForm;

class AboutUsForm : public QDialog
{
    Q_OBJECT
public:
    explicit AboutUsForm(QWidget* parent = nullptr);
    ~AboutUsForm() override;

    AboutUsForm(const AboutUsForm&) = delete;
    AboutUsForm& operator=(const AboutUsForm&) = delete;

private:
    WinMovable movable;
    // Declared after movable, so the form goes first.
    std::unique_ptr<Ui_AboutUsForm> ui;
};
