/*
 * Finds the first real phone in the device tree, tells when its messages are listed, and answers
 * its password dialog from standard input.
 */
#include "UiProbeDeviceRoad.h"

#include "ItemModelMain.h"
#include "MyTreeView.h"
#include "_IOSDeviceItemNode.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

namespace uiprobe {

const _IOSDeviceItemNode* firstPhone(const ItemModelMain& model)
{
    for (const AbsTreeItemModel::_ItemNode* child : model.rootDevices->children) {
        const auto* node = static_cast<const _IOSDeviceItemNode*>(child);
        if (!node->isVirtual)
            return node;
    }
    return nullptr;
}

bool phoneShown(const ItemModelMain& model, const MyTreeView& tree, const MyTreeView& list)
{
    // A null node is tested before use, so having no phone simply means "not shown yet".
    const _IOSDeviceItemNode* node = firstPhone(model);
    const QModelIndex current = tree.currentIndex();
    return node && current.isValid() && current.internalPointer() == node && list.model()->rowCount() > 0;
}

void answerPassword(QWidget& dialog, bool fromStdin)
{
    // Static because the stream reads ahead: a new one per call would lose the lines already
    // buffered.
    static QTextStream in(stdin);
    const QString line = fromStdin ? in.readLine() : QString();
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("txtPasscode"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    // A null line means end of input or no permission to read, and leads to cancel; a blank line
    // is still typed.
    if (!line.isNull() && field && ok) {
        field->setText(line);
        emit ok->pressed();
    } else if (cancel) {
        emit cancel->pressed();
    }
}

}
