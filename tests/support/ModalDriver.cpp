/*
 * A 10 ms timer drives everything: each tick deals with an open popup menu first and looks at the
 * active modal only when there is none. The widget remembered from the last tick tells a new one
 * from one already handled, so an answer does not run again on every tick. Expectations therefore
 * have to be registered before the event loop that shows the dialog starts. The static helpers
 * keep no state and serve the answers; where they find nothing to work on they record a test
 * failure and return, so the nested exec() can still unwind.
 */
#include "ModalDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

ModalDriver::ModalDriver(std::chrono::milliseconds stuckAfter)
    : stuckAfter(stuckAfter)
{
    // The connection ends with the timer, which is the last member declared and so the first
    // destroyed: no poll() can meet members that are already gone.
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start(10);
}

void ModalDriver::expect(const QString& objectName, Answer answer)
{
    // A second call for the same name replaces the first. An empty answer is stored too, since its
    // key alone marks the modal as expected.
    answers.insert(objectName, std::move(answer));
}

void ModalDriver::press(QWidget& modal, const QString& buttonName)
{
    auto* button = modal.findChild<QAbstractButton*>(buttonName);
    if (!button) {
        ADD_FAILURE() << "no button " << buttonName.toStdString() << " in " << modal.objectName().toStdString();
        return;
    }
    button->click();
}

QString ModalDriver::shownText(const QWidget& modal)
{
    if (const auto* box = qobject_cast<const QMessageBox*>(&modal))
        return box->text();
    QStringList texts;
    // Searches the whole widget tree without asking for visibility, so the text of hidden labels
    // is included.
    for (const QLabel* label : modal.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts.join('\n');
}

QStringList ModalDriver::fileFilters(const QWidget& modal)
{
    const auto* dialog = qobject_cast<const QFileDialog*>(&modal);
    if (!dialog) {
        ADD_FAILURE() << "modal " << modal.objectName().toStdString() << " is no file dialog";
        return {};
    }
    return dialog->nameFilters();
}

void ModalDriver::chooseFile(QWidget& modal, const QString& path, const QString& filter)
{
    auto* dialog = qobject_cast<QFileDialog*>(&modal);
    if (!dialog) {
        ADD_FAILURE() << "modal " << modal.objectName().toStdString() << " is no file dialog";
        return;
    }
    // The whole filter string has to match, description and patterns together.
    if (!dialog->nameFilters().contains(filter)) {
        ADD_FAILURE() << "the file dialog has no filter " << filter.toStdString();
        // Without this the dialog would stay open until the time limit.
        dialog->reject();
        return;
    }
    dialog->selectNameFilter(filter);
    dialog->selectFile(path);
    // Through the base: the file dialog's own accept(), which checks the name, is protected.
    static_cast<QDialog*>(dialog)->accept();
}

namespace {
// Records the failure itself, so callers only have to handle null.
QPrintPreviewWidget* previewOf(QWidget& modal)
{
    if (!qobject_cast<QPrintPreviewDialog*>(&modal)) {
        ADD_FAILURE() << "modal " << modal.objectName().toStdString() << " is no print preview";
        return nullptr;
    }
    auto* preview = modal.findChild<QPrintPreviewWidget*>();
    if (!preview)
        ADD_FAILURE() << "the print preview has no preview widget";
    return preview;
}
}

int ModalDriver::previewPageCount(QWidget& modal)
{
    QPrintPreviewWidget* preview = previewOf(modal);
    return preview ? preview->pageCount() : -1;
}

void ModalDriver::repaintPreview(QWidget& modal)
{
    if (QPrintPreviewWidget* preview = previewOf(modal))
        preview->updatePreview();
}

void ModalDriver::closeModal(QWidget& modal)
{
    // done() and not reject(): a progress dialog ignores reject() (Escape) by design.
    if (auto* dialog = qobject_cast<QDialog*>(&modal))
        dialog->done(QDialog::Rejected);
    else
        modal.close();
}

void ModalDriver::poll()
{
    // The modal's clock keeps running meanwhile, so time spent in a menu counts towards its limit.
    if (pollPopup())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        // Forgetting the modal lets the same dialog object count as new when it shows again.
        current.clear();
        return;
    }
    // Only one modal is remembered. If ticks see A, then B above it, then A again, the names seen
    // are A, B, A and A's answer runs twice.
    if (modal != current) {
        current = modal;
        currentSince.start();
        const QString name = modal->objectName();
        seenNames << name;
        const auto found = answers.constFind(name);
        if (found == answers.constEnd()) {
            ADD_FAILURE() << "unexpected modal \"" << name.toStdString() << "\": " << shownText(*modal).toStdString();
            closeModal(*modal);
        } else if (*found) {
            (*found)(*modal);
        }
        return;
    }
    if (currentSince.hasExpired(stuckAfter.count())) {
        ADD_FAILURE() << "modal \"" << modal->objectName().toStdString() << "\" still open after " << stuckAfter.count()
                      << " ms: " << shownText(*modal).toStdString();
        // Restarting the clock gives a modal that survives the closing another full period,
        // instead of a failure on every tick.
        currentSince.start();
        closeModal(*modal);
    }
}

void ModalDriver::expectPopup(PopupAnswer answer)
{
    // Only one answer can wait; a new one replaces it.
    popupAnswer = std::move(answer);
}

QStringList ModalDriver::entryTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QAction* ModalDriver::entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        // Compares the text as the action holds it, mnemonic included: "&Open" is not found as
        // "Open".
        if (!action->isSeparator() && action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no entry \"" << text.toStdString() << "\" in " << entryTexts(menu).join(" | ").toStdString();
    return nullptr;
}

void ModalDriver::choose(QMenu& menu, const QString& text)
{
    QAction* action = entry(menu, text);
    if (!action)
        return;
    EXPECT_TRUE(action->isEnabled()) << text.toStdString();
    // Queued: the driver's timer does not fire again while its own call runs, and the command
    // may open dialogs that it must answer. Return on the active entry is a user's choice.
    QPointer<QMenu> target(&menu);
    QPointer<QAction> chosen(action);
    QTimer::singleShot(0, &menu, [target, chosen] {
        if (!target || !chosen)
            return;
        // Return triggers the menu's active entry, so the entry has to be made active first.
        target->setActiveAction(chosen);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    });
}

bool ModalDriver::pollPopup()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) {
        currentPopup.clear();
        return false;
    }
    // Already answered, but still open, so the modal below keeps waiting.
    if (menu == currentPopup)
        return true;
    currentPopup = menu;
    ++popupCount;
    // Taken out before it runs, so that the answer itself can call expectPopup() for the next
    // menu. The explicit reset is needed because a moved-from std::function may still hold
    // something.
    PopupAnswer answer = std::move(popupAnswer);
    popupAnswer = {};
    if (!answer) {
        ADD_FAILURE() << "unexpected context menu: " << entryTexts(*menu).join(" | ").toStdString();
        menu->close();
        return true;
    }
    answer(*menu);
    // Left open by the answer (only looked at): close it once the answer's own steps have run.
    QPointer<QMenu> target(menu);
    QTimer::singleShot(0, menu, [target] {
        if (target && target->isVisible())
            target->close();
    });
    return true;
}
