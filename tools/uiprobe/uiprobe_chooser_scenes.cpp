#include "UiProbeChoosers.h"
#include "UiProbeWindow.h"

#include "CountrySelForm.h"
#include "DataSourceSelForm.h"
#include "ItemModelMain.h"
#include "LocalDbSelForm.h"
#include "MainWindow.h"
#include "MyTreeView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace uiprobe {
namespace {
const QString kLocalDbChooser = QStringLiteral("11-localdb-chooser");
const QString kDeviceChooser = QStringLiteral("12-device-chooser");
const QString kCountryChooser = QStringLiteral("13-country-chooser");

ItemModelMain& treeModel(MainWindow& window)
{
    auto* model = qobject_cast<ItemModelMain*>(namedWidget<MyTreeView>(window, "treeViewDS").model());
    if (!model)
        throw std::runtime_error("the tree has not got the window's model");
    return *model;
}

// Runs `exec` (which runs the dialog modally) and pictures the dialog from inside its loop; the
// dialog is then closed as if the window system had closed it.
void whileModal(QDialog& dialog, const std::function<void()>& exec, const std::function<void(QWidget&)>& shown)
{
    QPointer<QDialog> watched(&dialog);
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done || !watched || QApplication::activeModalWidget() != watched || !watched->isVisible())
            return;
        done = true;
        settle(300);
        shown(*watched);
        watched->done(QDialog::Rejected);
    });
    poll.start(20);
    exec();
    if (!done)
        throw std::runtime_error("the dialog did not show");
}
}

QStringList chooserScenes()
{
    // Literals, not the constants above: the scene table of another file is built from this
    // during static initialisation.
    return {QStringLiteral("11-localdb-chooser"), QStringLiteral("12-device-chooser"), QStringLiteral("13-country-chooser")};
}

void showChooser(const QString& scene, MainWindow& window, const std::function<void(QWidget& dialog)>& shown)
{
    ItemModelMain& model = treeModel(window);
    if (scene == kLocalDbChooser) {
        // As a backup from the first device asks.
        QStringList names;
        for (const AbsTreeItemModel::_ItemNode* node : model.rootLocalDbs->children)
            names << node->name;
        if (model.rootDevices->children.isEmpty())
            throw std::runtime_error("no device in the tree");
        LocalDbSelForm form(names, model.rootDevices->children.first()->name + QStringLiteral("_Backup"), &window);
        whileModal(form, [&] { form.execGetDbName(); }, shown);
    } else if (scene == kDeviceChooser) {
        QList<DataSourceSelForm::_SelItem> devices;
        for (AbsTreeItemModel::_ItemNode* node : model.rootDevices->children)
            devices.append({QStringLiteral(":/res/iphone.png"), node->name, node});
        if (devices.isEmpty())
            throw std::runtime_error("no device in the tree");
        DataSourceSelForm form(&window);
        const QString prompt = QCoreApplication::translate("DataSourceSelForm", "IDS_TITLE_SELECT_ONE_DEVICE_TO_TRANSFER");
        whileModal(form, [&] { form.execSel(prompt, devices); }, shown);
    } else if (scene == kCountryChooser) {
        CountrySelForm form(&window);
        whileModal(form, [&] { form.exec(); }, shown);
    } else {
        throw std::runtime_error("no such chooser scene");
    }
}

}
