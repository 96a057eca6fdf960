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

private:
    void poll();
    static void closeModal(QWidget& modal);

    std::chrono::milliseconds stuckAfter;
    QHash<QString, Answer> answers;
    QPointer<QWidget> current;
    QElapsedTimer currentSince;
    QStringList seenNames;
    QTimer timer;
};
