// The scenes of the window's small questions, each dialog built as its command builds it, from
// what the window's tree holds or from the countries database: 11-localdb-chooser (the local
// databases offered to a backup of the first device), 12-device-chooser (the devices offered
// as a target) and 13-country-chooser (every country).
#include "UiProbeScene.h"
#include "UiProbeWindow.h"

#include "CountrySelForm.h"
#include "DataSourceSelForm.h"
#include "ItemModelMain.h"
#include "LocalDbSelForm.h"
#include "MainWindow.h"
#include "MyTreeView.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {
ItemModelMain& treeModel(MainWindow& window)
{
    auto* model = qobject_cast<ItemModelMain*>(uiprobe::namedWidget<MyTreeView>(window, "treeViewDS").model());
    if (!model)
        throw std::runtime_error("the tree has not got the window's model");
    if (model->rootDevices->children.isEmpty())
        throw std::runtime_error("no device in the tree");
    return *model;
}

uiprobe::ScenePictures shootLocalDbChooser(MainWindow& window)
{
    ItemModelMain& model = treeModel(window);
    QStringList names;
    for (const AbsTreeItemModel::_ItemNode* node : model.rootLocalDbs->children)
        names << node->name;
    LocalDbSelForm form(names, model.rootDevices->children.first()->name + QStringLiteral("_Backup"), &window);
    return uiprobe::shootWhileOpen(window, [&] { form.execGetDbName(); }, [&] { return &form; });
}

uiprobe::ScenePictures shootDeviceChooser(MainWindow& window)
{
    QList<DataSourceSelForm::_SelItem> devices;
    for (AbsTreeItemModel::_ItemNode* node : treeModel(window).rootDevices->children)
        devices.append({QStringLiteral(":/res/iphone.png"), node->name, node});
    DataSourceSelForm form(&window);
    const QString prompt = QCoreApplication::translate("DataSourceSelForm", "IDS_TITLE_SELECT_ONE_DEVICE_TO_TRANSFER");
    return uiprobe::shootWhileOpen(window, [&] { form.execSel(prompt, devices); }, [&] { return &form; });
}

uiprobe::ScenePictures shootCountryChooser(MainWindow& window)
{
    CountrySelForm form(&window);
    return uiprobe::shootWhileOpen(window, [&] { form.exec(); }, [&] { return &form; });
}

const bool registeredLocalDb = registerUiProbeScene({"11-localdb-chooser", 11, shootLocalDbChooser});
const bool registeredDevice = registerUiProbeScene({"12-device-chooser", 12, shootDeviceChooser});
const bool registeredCountry = registerUiProbeScene({"13-country-chooser", 13, shootCountryChooser});
}
