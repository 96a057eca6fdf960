#include "UiProbeDeviceRoad.h"

#include "ItemModelMain.h"
#include "_IOSDeviceItemNode.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>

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

void answerPassword(QWidget& dialog, bool fromStdin)
{
    static QTextStream in(stdin);
    const QString line = fromStdin ? in.readLine() : QString();
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("txtPasscode"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    if (!line.isNull() && field && ok) {
        field->setText(line);
        emit ok->pressed();
    } else if (cancel) {
        emit cancel->pressed();
    }
}

}
