// Answers the real modal dialogs of a widget test by their object names, as a user would: it
// polls QApplication::activeModalWidget from the (nested) event loop, runs the answer given for
// that name once the dialog shows (pressing its buttons by object name), fails the test with
// the text of any modal nobody expected and closes a dialog that stays up past the time limit,
// so a test never hangs in an exec().
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAction;
class QMenu;

class ModalDriver
{
public:
    using Answer = std::function<void(QWidget& modal)>;

    explicit ModalDriver(std::chrono::milliseconds stuckAfter = std::chrono::seconds(30));
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // A modal with this object name is expected. The answer (if any) runs once each time such a
    // modal shows; without one the modal is left to close by itself (a progress dialog).
    void expect(const QString& objectName, Answer answer = {});
    // Clicks the button of the modal that has this object name; a test failure when it has none.
    static void press(QWidget& modal, const QString& buttonName);
    // What the modal shows: a message box's text, else its labels' texts, one per line.
    static QString shownText(const QWidget& modal);

    // The toolkit's own file dialog (a modal QFileDialog): its name filters, in order.
    static QStringList fileFilters(const QWidget& modal);
    // Chooses the filter, types the path into the name field and accepts, as a user would; a
    // test failure when the modal is no file dialog or has no such filter.
    static void chooseFile(QWidget& modal, const QString& path, const QString& filter);

    // The print preview (a modal QPrintPreviewDialog): the number of pages it shows, -1 when
    // the modal is none.
    static int previewPageCount(QWidget& modal);
    // Has the preview paint its pages again, as a zoom or a page set-up does.
    static void repaintPreview(QWidget& modal);

    // The object names of the modals that showed, in order.
    QStringList seen() const { return seenNames; }

    // Context menus (QApplication::activePopupWidget). The answer runs once, for the next menu
    // that opens; a menu that opens with no answer waiting fails the test and is closed. A menu
    // still open after its answer is closed, as a click beside it would.
    using PopupAnswer = std::function<void(QMenu& menu)>;
    void expectPopup(PopupAnswer answer);
    // How many context menus have opened so far.
    int popupsSeen() const { return popupCount; }
    // The entries of a menu, separators as "-".
    static QStringList entryTexts(const QMenu& menu);
    // The entry with this text; a test failure and null when there is none.
    static QAction* entry(const QMenu& menu, const QString& text);
    // Chooses the entry as a user would (the menu closes, then the entry's command runs), from
    // the menu's own event loop, so the command's dialogs are answered by this driver too.
    static void choose(QMenu& menu, const QString& text);

private:
    void poll();
    // Answers an open context menu; true when one is open.
    bool pollPopup();
    static void closeModal(QWidget& modal);

    std::chrono::milliseconds stuckAfter;
    QHash<QString, Answer> answers;
    QPointer<QWidget> current;
    QElapsedTimer currentSince;
    QStringList seenNames;
    PopupAnswer popupAnswer;
    QPointer<QMenu> currentPopup;
    int popupCount = 0;
    QTimer timer;
};
