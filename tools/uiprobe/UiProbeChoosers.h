// The scenes of the window's small questions: each dialog is built as its command would build
// it, from what the window's tree holds (local databases, devices) or the countries database,
// and shown modally until it has been pictured.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class MainWindow;

namespace uiprobe {

// The scenes below, in their order.
QStringList chooserScenes();

// Shows the scene's dialog over the window, calls `shown` once it is on screen and settled,
// then closes it unanswered. std::runtime_error when the tree lacks what the scene needs.
void showChooser(const QString& scene, MainWindow& window, const std::function<void(QWidget& dialog)>& shown);

}
