// The driver that answers real modal dialogs in widget tests: an answered dialog, one nobody
// expected, and one that never closes must each end its exec() and tell the test.
#include "ModalDriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A dialog with a text and two named buttons, as the program's forms have.
struct AskDialog : QDialog {
    explicit AskDialog(const QString& name)
    {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Keep the <b>old</b> files?"), this));
        auto* yes = new QPushButton(QStringLiteral("Yes"), this);
        yes->setObjectName(QStringLiteral("btnYes"));
        auto* no = new QPushButton(QStringLiteral("No"), this);
        no->setObjectName(QStringLiteral("btnNo"));
        layout->addWidget(yes);
        layout->addWidget(no);
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
    }
};
}

TEST(ModalDriver, PressesTheNamedButtonOfTheExpectedDialog)
{
    ModalDriver driver;
    QString text;
    driver.expect(QStringLiteral("AskDialog"), [&](QWidget& modal) {
        text = ModalDriver::shownText(modal);
        ModalDriver::press(modal, QStringLiteral("btnYes"));
    });
    AskDialog first(QStringLiteral("AskDialog"));
    EXPECT_EQ(first.exec(), QDialog::Accepted);
    driver.expect(QStringLiteral("AskDialog"), [](QWidget& modal) { ModalDriver::press(modal, QStringLiteral("btnNo")); });
    AskDialog second(QStringLiteral("AskDialog"));
    EXPECT_EQ(second.exec(), QDialog::Rejected);
    EXPECT_EQ(text, QStringLiteral("Keep the <b>old</b> files?"));
    EXPECT_EQ(driver.seen(), QStringList({"AskDialog", "AskDialog"}));
}

TEST(ModalDriver, FailsOnAnUnexpectedDialogWithItsTextAndClosesIt)
{
    ModalDriver driver;
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            AskDialog dialog(QStringLiteral("Surprise"));
            result = dialog.exec();
        },
        "unexpected modal \"Surprise\": Keep the <b>old</b> files?");
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(ModalDriver, FailsOnAMissingButton)
{
    AskDialog dialog(QStringLiteral("AskDialog"));
    EXPECT_NONFATAL_FAILURE(ModalDriver::press(dialog, QStringLiteral("btnMaybe")), "no button btnMaybe in AskDialog");
}

TEST(ModalDriver, ClosesADialogThatStaysOpenPastTheLimit)
{
    ModalDriver driver(std::chrono::milliseconds(200));
    // Expected, but left to close by itself, which it never does.
    driver.expect(QStringLiteral("AskDialog"));
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            AskDialog dialog(QStringLiteral("AskDialog"));
            result = dialog.exec();
        },
        "modal \"AskDialog\" still open after 200 ms: Keep the <b>old</b> files?");
    EXPECT_EQ(result, QDialog::Rejected);
}
