#include "ModalDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

ModalDriver::ModalDriver(std::chrono::milliseconds stuckAfter)
    : stuckAfter(stuckAfter)
{
    QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
    timer.start(10);
}

void ModalDriver::expect(const QString& objectName, Answer answer)
{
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
    if (!dialog->nameFilters().contains(filter)) {
        ADD_FAILURE() << "the file dialog has no filter " << filter.toStdString();
        dialog->reject();
        return;
    }
    dialog->selectNameFilter(filter);
    dialog->selectFile(path);
    // Through the base: the file dialog's own accept(), which checks the name, is protected.
    static_cast<QDialog*>(dialog)->accept();
}

namespace {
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
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        current.clear();
        return;
    }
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
        currentSince.start();
        closeModal(*modal);
    }
}
