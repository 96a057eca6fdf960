// The resources compiled into the program: the style sheet (it must parse), its two pictures and
// the translation catalogue.
#include "catalogue.h"
#include "stylesheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

namespace {
QStringList g_messages;
// "Could not parse stylesheet of object ..." and the like; other messages of the offscreen
// platform do not concern the sheet.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains("parse", Qt::CaseInsensitive) || message.contains("stylesheet", Qt::CaseInsensitive))
        g_messages.append(message);
}
}

TEST(StyleSheet, LoadsFromTheResourcesAndParses)
{
    const QString css = getStyleSheet();
    ASSERT_FALSE(css.isEmpty());
    EXPECT_TRUE(css.contains("#ProgressForm"));
    EXPECT_TRUE(css.contains("url(:/subwin-bg.png)"));
    EXPECT_TRUE(css.contains("url(:/main-bg.png)"));
    EXPECT_EQ(getStyleSheet(), css);

    // Qt reports a rule it cannot parse as a warning when the sheet is applied.
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    QMainWindow window;
    window.setObjectName("MainWindow");
    window.setStyleSheet(css);
    window.menuBar()->addMenu("File")->addAction("Quit")->setEnabled(false);
    window.addToolBar("tools")->addAction("Go");
    auto* tree = new QTreeView;
    tree->setObjectName("treeViewSMS");
    window.setCentralWidget(tree);
    window.statusBar()->addWidget(new QLabel("ready"));
    window.resize(800, 400);
    window.show();
    QMessageBox box(QMessageBox::Information, "title", "text");
    box.setStyleSheet(css);
    box.addButton(QMessageBox::Ok);
    box.show();
    const QImage shots[] = {window.grab().toImage(), box.grab().toImage()};
    qInstallMessageHandler(previous);
    for (const QString& m : g_messages)
        ADD_FAILURE() << m.toStdString();
    EXPECT_FALSE(shots[0].isNull());
    EXPECT_FALSE(shots[1].isNull());
}

TEST(StyleSheet, BackgroundsHaveTheirSizesAndFadeIntoWhite)
{
    struct Picture {
        const char* path;
        QSize size;
    };
    for (const Picture& p : {Picture{":/subwin-bg.png", {480, 102}}, Picture{":/main-bg.png", {1920, 356}}}) {
        const QImage image(p.path);
        ASSERT_FALSE(image.isNull()) << p.path;
        EXPECT_EQ(image.size(), p.size) << p.path;
        EXPECT_EQ(image.pixelColor(p.size.width() - 1, p.size.height() - 1), QColor(Qt::white)) << p.path;
        // Orange streaks at the top left: more red than blue.
        const QColor topLeft = image.pixelColor(5, 5);
        EXPECT_GT(topLeft.red() - topLeft.blue(), 40) << p.path;
    }
    // The main picture turns green at the right.
    const QColor right = QImage(":/main-bg.png").pixelColor(1900, 40);
    EXPECT_GT(right.green(), right.red()) ;
    EXPECT_GT(right.green(), right.blue());
}

TEST(Catalogue, IsInstalledFromTheResourcesAndGivesTheEnglishTexts)
{
    EXPECT_EQ(QCoreApplication::translate("BackupSMSThread", "IDS_BACKING_UP_SMS"), "IDS_BACKING_UP_SMS");
    {
        const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
        ASSERT_FALSE(catalogue->isEmpty());
        const struct {
            const char* context;
            const char* source;
            const char* english;
        } cases[] = {
            {"BackupSMSThread", "IDS_BACKING_UP_SMS", "Backing up SMS to Local Database..."},
            {"LocalDbUpdateThread", "IDS_UPDATING_LOCALDB_%1", "Updating local database '%1'..."},
            {"ExportSMSThread", "Messages: %1/%2", "SMS: %1/%2"},
            // No entry: the source text is shown.
            {"BackupSMSThread", "SMS: %1/%2", "SMS: %1/%2"},
            {"QObject", "Larkspindle Textvault for Mac", "Larkspindle Textvault for Mac"},
            // A key is looked up in its own context only.
            {"ExportSMSThread", "IDS_BACKING_UP_SMS", "IDS_BACKING_UP_SMS"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(QCoreApplication::translate(c.context, c.source), c.english) << c.source;
    }
    // Destroying the catalogue uninstalls it.
    EXPECT_EQ(QCoreApplication::translate("BackupSMSThread", "IDS_BACKING_UP_SMS"), "IDS_BACKING_UP_SMS");
}
