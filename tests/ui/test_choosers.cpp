// The window's small questions offscreen: the local-database name, the target device and the
// country, answered through their own buttons by the modal driver; the countries checked
// against the real countries database with the sqlite3 command.
#include "DataFolder.h"
#include "MessageBoxRecorder.h"
#include "ModalDriver.h"
#include "MsgDbFixture.h"
#include "TestEnv.h"

#include "CountrySelForm.h"
#include "DataSourceSelForm.h"
#include "LocalDbSelForm.h"
#include "catalogue.h"
#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <ostream>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// Brackets around each text make blanks and borders visible: the texts "a" and "b c" print as [a]
// [b c]. An empty list and a list of one empty text both print as [].
void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '[' << texts.join(QStringLiteral("] [")).toStdString() << ']';
}

namespace {
const QString kEmptyNameWarning = QStringLiteral("Select one Database or enter a new Database name");
// The angle brackets appear as entities because the recorded text is compared as markup, before
// any rendering.
const QString kInvalidNameWarning
    = QStringLiteral("Invalid Local Database name(can't contain \\ / : * ? \" &lt; &gt; |).");

// Installs the catalogue and the message box recorder as members, so both are in place before a
// test body creates its form and stay until that form is gone.
class ChooserTest : public ::testing::Test {
protected:
    const std::unique_ptr<QTranslator> catalogue = g_installCatalogue();
    MessageBoxRecorder boxes;

    // Returns the texts in the order shown and checks every icon on the way, so a question or an
    // error box among them fails the test even when its text matches.
    QStringList warnings() const
    {
        QStringList texts;
        for (const ShownBox& box : boxes.shown) {
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            texts << box.text;
        }
        return texts;
    }
};

// ---- The local-database name -------------------------------------------------------------

struct NameCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* label;
    QString typed;
    // The name returned; empty when refused.
    QString accepted;
    // Empty when no warning may appear.
    QString warning;
};

class LocalDbNames : public ChooserTest, public ::testing::WithParamInterface<NameCase> { };

// Types the name and confirms it from the driver's callback while execGetDbName is waiting. For
// "a/b" the first press gives the warning and leaves the form open, btnClose then ends it, and the
// returned name is empty. For "a.b" the first press closes the form and returns the name.
TEST_P(LocalDbNames, AreAcceptedAsTypedOrRefusedWithTheirWarning)
{
    const NameCase& c = GetParam();
    LocalDbSelForm form({QStringLiteral("Family"), QStringLiteral("Work")}, QStringLiteral("Phone_Backup"));
    ModalDriver driver;
    driver.expect("LocalDbSelForm", [&](QWidget& modal) {
        auto* names = modal.findChild<QComboBox*>("cbLocalDbNames");
        ASSERT_TRUE(names);
        names->setEditText(c.typed);
        ModalDriver::press(modal, "btnOK");
        // A refused name leaves the form open; without this second press execGetDbName would go on
        // waiting.
        if (modal.isVisible())
            ModalDriver::press(modal, "btnClose");
    });
    EXPECT_EQ(form.execGetDbName(), c.accepted);
    // Expects exactly one warning or none, so a warning shown twice fails as well.
    EXPECT_EQ(warnings(), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
}

// Blanks alone get the warning for an empty name, while " a " comes back with its blanks kept. The
// two dot names are refused although "a.b" is accepted, and the name of an existing database is a
// valid answer.
INSTANTIATE_TEST_SUITE_P(Table, LocalDbNames,
    ::testing::Values(NameCase{"empty", "", "", kEmptyNameWarning},
        NameCase{"blanks", "   ", "", kEmptyNameWarning},
        NameCase{"padded", " a ", " a ", ""},
        NameCase{"slash", "a/b", "", kInvalidNameWarning},
        NameCase{"colon", "a:b", "", kInvalidNameWarning},
        NameCase{"tab", "a\tb", "", kInvalidNameWarning},
        NameCase{"dot", "a.b", "a.b", ""},
        NameCase{"japanese", QStringLiteral("日本"), QStringLiteral("日本"), ""},
        NameCase{"this_folder", ".", "", kInvalidNameWarning},
        NameCase{"parent_folder", "..", "", kInvalidNameWarning},
        NameCase{"backslash", "a\\b", "", kInvalidNameWarning},
        NameCase{"less_than", "a<b", "", kInvalidNameWarning},
        NameCase{"existing", "Work", "Work", ""}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(ChooserTest, LocalDbFormListsTheNamesAfterAnEmptyItemAndProposesTheName)
{
    LocalDbSelForm form({QStringLiteral("Family"), QStringLiteral("Work")}, QStringLiteral("Phone_Backup"));
    auto* names = form.findChild<QComboBox*>("cbLocalDbNames");
    ASSERT_TRUE(names);
    // The empty item and the two names given to the constructor. The proposed name is not added to
    // the list; it appears only in the edit field.
    ASSERT_EQ(names->count(), 3);
    EXPECT_EQ(names->itemText(0), "");
    EXPECT_EQ(names->itemText(1), "Family");
    EXPECT_EQ(names->itemText(2), "Work");
    EXPECT_TRUE(names->isEditable());
    EXPECT_EQ(names->currentText(), "Phone_Backup");
    EXPECT_EQ(form.windowTitle(), "Select one Database for backup");
    EXPECT_EQ(form.findChild<QLabel*>("label")->text(), "Select current database to merge or enter a new database name:");
    EXPECT_EQ(form.findChild<QPushButton*>("btnOK")->text(), "Confirm");
    EXPECT_EQ(form.findChild<QPushButton*>("btnClose")->text(), "Cancel");
    EXPECT_EQ(form.size(), QSize(423, 156));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

// Presses Confirm twice in one run of the form: index 0, the empty item, is refused and the form
// stays open, then index 1 is accepted. The single warning expected at the end shows that the
// second press added none.
TEST_F(ChooserTest, LocalDbFormRefusesTheEmptyFirstItemAndTakesAListedOne)
{
    LocalDbSelForm form({QStringLiteral("Family")}, QString());
    ModalDriver driver;
    driver.expect("LocalDbSelForm", [&](QWidget& modal) {
        auto* names = modal.findChild<QComboBox*>("cbLocalDbNames");
        ASSERT_TRUE(names);
        EXPECT_EQ(names->currentText(), "");
        names->setCurrentIndex(0);
        ModalDriver::press(modal, "btnOK");
        EXPECT_TRUE(modal.isVisible());
        names->setCurrentIndex(1);
        ModalDriver::press(modal, "btnOK");
    });
    EXPECT_EQ(form.execGetDbName(), "Family");
    EXPECT_EQ(warnings(), QStringList{kEmptyNameWarning});
}

// ---- The target device -------------------------------------------------------------------

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

struct SourceCase {
    const char* label;
    int entries;
    // The entry chosen after Confirm was pressed once at the start; -1 cancels.
    int pick;
    int expectedEntry; // -1: null
    // How many warnings the first Confirm gives; choosing an entry afterwards must add none, as
    // the final check uses the same number.
    int warningsBeforePick;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.label;
}

class DataSources : public ChooserTest, public ::testing::WithParamInterface<SourceCase> { };

// Presses Confirm before choosing anything. A single entry is preselected, so the form closes at
// once with its data; with no entry or with two, nothing is selected, the form warns and stays
// open, and the callback then picks or cancels.
TEST_P(DataSources, PreselectOnlyASingleEntryAndReturnTheChosenData)
{
    const SourceCase& c = GetParam();
    // Only the addresses matter: each entry carries a different one, so the returned pointer tells
    // which entry was chosen. A case can have at most three entries.
    int objects[3] = {};
    QList<DataSourceSelForm::_SelItem> items;
    for (int i = 0; i < c.entries; ++i)
        items.append({QStringLiteral(":/res/iphone.png"), QStringLiteral("Phone %1").arg(i), &objects[i]});
    DataSourceSelForm form;
    ModalDriver driver;
    driver.expect("DataSourceSelForm", [&](QWidget& modal) {
        auto* devices = modal.findChild<QComboBox*>("cbDevice");
        ASSERT_TRUE(devices);
        EXPECT_EQ(modal.findChild<QLabel*>("lbSelDevice")->text(), "Pick one");
        ASSERT_EQ(devices->count(), c.entries);
        for (int i = 0; i < c.entries; ++i)
            EXPECT_EQ(devices->itemText(i), QStringLiteral("Phone %1").arg(i));
        EXPECT_EQ(devices->currentIndex(), c.entries == 1 ? 0 : -1);
        ModalDriver::press(modal, "btnOK");
        // Reached with a single entry, whose Confirm has already succeeded, so nothing is left to
        // pick.
        if (!modal.isVisible())
            return;
        EXPECT_EQ(boxes.shown.size(), c.warningsBeforePick);
        if (c.pick < 0) {
            ModalDriver::press(modal, "btnClose");
            return;
        }
        devices->setCurrentIndex(c.pick);
        ModalDriver::press(modal, "btnOK");
    });
    void* chosen = form.execSel(QStringLiteral("Pick one"), items);
    EXPECT_EQ(chosen, c.expectedEntry < 0 ? nullptr : &objects[c.expectedEntry]);
    // Repeats the text as often as the case says; a count of 0 gives an empty list.
    EXPECT_EQ(warnings(), QStringList(c.warningsBeforePick, QStringLiteral("Need to select a Device to continue.")));
}

// In "two_then_second" the first Confirm warns, index 1 is picked, and the address of objects[1]
// comes back. In "one_confirmed_at_once" the pick of -1 is not used, because the form has closed
// before the callback looks at it.
INSTANTIATE_TEST_SUITE_P(Table, DataSources,
    ::testing::Values(SourceCase{"none", 0, -1, -1, 1},
        SourceCase{"one_confirmed_at_once", 1, -1, 0, 0},
        SourceCase{"two_then_second", 2, 1, 1, 1},
        SourceCase{"two_then_cancel", 2, -1, -1, 1}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

TEST_F(ChooserTest, DataSourceFormHasItsFrameAndTexts)
{
    DataSourceSelForm form;
    EXPECT_EQ(form.size(), QSize(421, 152));
    EXPECT_EQ(form.windowTitle(), "Dialog");
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.findChild<QLabel*>("lbSelDevice")->text(), "Please select a Device.");
    EXPECT_EQ(form.findChild<QPushButton*>("btnOK")->text(), "Confirm");
    EXPECT_EQ(form.findChild<QPushButton*>("btnClose")->text(), "Cancel");
    EXPECT_FALSE(form.findChild<QComboBox*>("cbDevice")->isEditable());
}

// ---- The country -------------------------------------------------------------------------

struct Country {
    QString label;
    // The first three characters of the database's mmc column, which the form keeps as the item's
    // user data.
    QString mmc;
};

// The countries as the database file itself lists them, by name.
QList<Country> countriesOfTheDatabase()
{
    // Reads the copy in the data folder, so the callers create their form, which needs that copy,
    // before they ask for the expected list.
    const QString path = g_dataSaveDir().absoluteFilePath(QStringLiteral("countries.db"));
    QList<Country> found;
    const QString rows = msgfixture::sqlite(path, "select n || ' (+' || pnum || ')', substr(mmc,1,3) from countries order by n;");
    for (const QString& row : rows.split('\n')) {
        const QStringList fields = row.split('|');
        // The sqlite3 command separates columns with "|" and rows with line breaks. An empty line
        // splits into one field and is dropped here.
        if (fields.size() == 2)
            found.append({fields[0], fields[1]});
    }
    return found;
}

// Reads hidden rows too, so the filter test passes only if the rows that do not match are really
// gone from the list.
QStringList labelsOf(const QListWidget& list)
{
    QStringList labels;
    for (int row = 0; row < list.count(); ++row)
        labels << list.item(row)->text();
    return labels;
}

// Clears the data folder before each test, so that a countries database, or the folder one test
// puts in its place, does not reach the next test.
class CountryTest : public ChooserTest {
protected:
    void SetUp() override { DataFolder::clear(); }
};

TEST_F(CountryTest, ListsEveryCountryByNameWithItsCallingCode)
{
    CountrySelForm form;
    const QList<Country> expected = countriesOfTheDatabase();
    // Keeps the comparison from passing on nothing: a failed query would give an empty list, which
    // an empty form would match.
    ASSERT_GT(expected.size(), 100);
    auto* list = form.findChild<QListWidget*>("ltCountries");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), expected.size());
    for (int row = 0; row < list->count(); ++row) {
        EXPECT_EQ(list->item(row)->text(), expected[row].label);
        EXPECT_EQ(list->item(row)->data(Qt::UserRole).toString(), expected[row].mmc);
    }
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_EQ(form.findChild<QLabel*>("lbTitle")->text(), "Select your country code:");
    EXPECT_EQ(form.size(), QSize(326, 398));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(CountryTest, TheKeywordFiltersInAnyLetterCaseAndClearingShowsAllAgain)
{
    CountrySelForm form;
    auto* list = form.findChild<QListWidget*>("ltCountries");
    auto* keyword = form.findChild<QLineEdit*>("txtKW");
    ASSERT_TRUE(list && keyword);
    QStringList all;
    for (const Country& c : countriesOfTheDatabase())
        all << c.label;
    QStringList withUnited;
    for (const QString& label : all) {
        if (label.toLower().contains("united"))
            withUnited << label;
    }
    // With two or more matches the comparison also covers the order of the filtered rows, which
    // must be that of the full list.
    ASSERT_GE(withUnited.size(), 2);
    for (const char* typed : {"united", "UNITED", "uNiTeD"}) {
        keyword->setText(typed);
        EXPECT_EQ(labelsOf(*list), withUnited) << typed;
    }
    // Brackets and plus sign must be matched as plain characters, although a search pattern would
    // give them a meaning. The closing bracket keeps out longer codes that merely begin with 44.
    keyword->setText("(+44)");
    // The loop below would pass on an empty list, so a match is required first.
    EXPECT_FALSE(labelsOf(*list).isEmpty());
    for (const QString& label : labelsOf(*list))
        EXPECT_TRUE(label.endsWith("(+44)")) << label.toStdString();
    keyword->clear();
    EXPECT_EQ(labelsOf(*list), all);
}

// Takes one form through a press without a choice, a question answered No and the same question
// answered Yes. The form is shown without exec, so the test keeps control and clicks the buttons
// itself.
TEST_F(CountryTest, OkWarnsWithoutAChoiceAndNoKeepsTheDialogOpen)
{
    bool yes = false;
    // Reads yes by reference at the moment a box appears, so changing the variable between two
    // clicks changes the answer.
    MessageBoxRecorder answers([&](const ShownBox& box) {
        return box.icon == QMessageBox::Question ? int(yes ? QMessageBox::Yes : QMessageBox::No) : int(QMessageBox::Ok);
    });
    CountrySelForm form;
    auto* list = form.findChild<QListWidget*>("ltCountries");
    auto* ok = form.findChild<QPushButton*>("btnOK");
    ASSERT_TRUE(list && ok);
    ASSERT_EQ(ok->text(), "OK");
    // Neither Accepted (1) nor Rejected (0), so a dialog that has not finished can be told apart.
    int result = -1;
    QObject::connect(&form, &QDialog::finished, [&](int r) { result = r; });
    form.show();
    ok->click();
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.shown[0].text, "Please select a cuntry code first to continue.");
    EXPECT_TRUE(form.isVisible());

    // Escape does not end the question either.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &escape);
    EXPECT_TRUE(form.isVisible());

    // Narrows the list to one row, so row 0 is certain to be the wanted country without relying on
    // its place in the full list.
    form.findChild<QLineEdit*>("txtKW")->setText("germany");
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    const QString label = list->item(0)->text();
    ok->click();
    ASSERT_EQ(answers.shown.size(), 2);
    EXPECT_EQ(answers.shown[1].icon, QMessageBox::Question);
    EXPECT_EQ(answers.shown[1].text, "Confirm to select " + label + "?");
    EXPECT_TRUE(form.isVisible());
    // Answering No must leave the result untouched, not just the dialog open.
    EXPECT_EQ(form.selectedMmc, "");

    // The row is still selected, so the same click now goes through and stores the code of that
    // row.
    yes = true;
    ok->click();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.selectedMmc, "262");
}

TEST_F(CountryTest, UnreadableCountriesGiveTheirErrorAndEscapeCloses)
{
    // A folder where the copy of the countries database should go: the copy cannot be made.
    ASSERT_TRUE(QDir().mkpath(g_dataSaveDir().absoluteFilePath("countries.db")));
    CountrySelForm form;
    // The error is already there before show, so it comes from the constructor. The form still
    // exists afterwards, with an empty list.
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.shown[0].text.contains("countries.db")) << boxes.shown[0].text.toStdString();
    EXPECT_EQ(form.findChild<QListWidget*>("ltCountries")->count(), 0);
    int result = -1;
    QObject::connect(&form, &QDialog::finished, [&](int r) { result = r; });
    form.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // With no countries to choose from, Escape must end the dialog, unlike in the test above,
    // where the list is filled and the form stays open.
    QApplication::sendEvent(&form, &escape);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
}

TEST(CountryCache, StoresAndReadsACodeByIdInsideItsFolderOnly)
{
    // The cache is a subfolder of the fresh folder, so the id "../escape" still points to a place
    // that belongs to this test.
    const QDir dir(testenv::freshDir("mmc") + "/cache");
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    CountrySelForm::cacheMMC("460", dir, "phone-1");
    EXPECT_EQ(CountrySelForm::MMCCache(dir, "phone-1"), "460");
    // Reads the file directly to pin its format: the id with ".mmc" as its name, and the bare code
    // as its content, without a line break.
    QFile stored(dir.filePath("phone-1.mmc"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("460"));
    stored.close();

    // Writing "31" over "460" without truncating the file would leave "310".
    CountrySelForm::cacheMMC("31", dir, "phone-1"); // replaces the longer code
    EXPECT_EQ(CountrySelForm::MMCCache(dir, "phone-1"), "31");

    EXPECT_EQ(CountrySelForm::MMCCache(dir, "missing"), "");

    QFile withZero(dir.filePath("zero.mmc"));
    ASSERT_TRUE(withZero.open(QIODevice::WriteOnly));
    // The length is given because the text contains a zero byte: three digits, the zero and four
    // letters make 8. Without it the array would end at the zero and the file would hold no junk
    // to ignore.
    withZero.write(QByteArray("262\0junk", 8));
    withZero.close();
    EXPECT_EQ(CountrySelForm::MMCCache(dir, "zero"), "262");

    // Ids that would name a place outside the folder, or below it, store and read nothing.
    QFile outside(QFileInfo(dir.path()).dir().filePath("escape.mmc"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // A different code from the "111" stored below: a read that left the folder would return
    // "999", and a write that left it would replace this content.
    outside.write("999");
    outside.close();
    // With the subfolder in place, "sub/inner" has to be refused because of the id itself, not
    // because its folder is absent.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    for (const char* id : {"../escape", "sub/inner", "/tmp/absolute"}) {
        CountrySelForm::cacheMMC("111", dir, id);
        EXPECT_EQ(CountrySelForm::MMCCache(dir, id), "") << id;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("sub/inner.mmc")));
    EXPECT_FALSE(QFile::exists("/tmp/absolute.mmc"));
    // Opens the file anew to see what is on disk after the attempts to store.
    QFile again(outside.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("999"));
}
}
