// `search HOME NAME KEYWORD [ROUNDS]`: the message search of the window on local database NAME of
// the data folder below HOME, started as main starts the program. The database is selected in
// the tree (its messages listed), then each round clears the list's current row, puts KEYWORD
// into the search field and presses Return; the box of a miss is answered by the message-box
// hook. Prints
//     search: N messages, row R, T ms
// with N the listed messages, R the found row (-1 for a miss) and T the search alone, best of
// ROUNDS (default 1). Exit status: 0; 1 when the database is missing or cannot be read.
#include "UiProbeCommand.h"
#include "UiProbeWindow.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MainWindow.h"
#include "MyTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdio>
#include <limits>

namespace {
int measure(MainWindow& window, const QString& name, const QString& keyword, int rounds, const bool& readFailed)
{
    auto& tree = uiprobe::namedWidget<MyTreeView>(window, "treeViewDS");
    auto& list = uiprobe::namedWidget<MyTreeView>(window, "treeViewSMS");
    auto& field = uiprobe::namedWidget<QLineEdit>(window, "txtSMSKeyword");
    auto* model = qobject_cast<ItemModelMain*>(tree.model());
    auto* messages = qobject_cast<ItemModelSms*>(list.model());
    if (!model || !messages)
        throw std::runtime_error("the views have not got the window's models");
    uiprobe::settle();

    const AbsTreeItemModel::_ItemNode* database = nullptr;
    for (const AbsTreeItemModel::_ItemNode* node : model->rootLocalDbs->children) {
        if (node->name == name)
            database = node;
    }
    if (!database)
        throw std::runtime_error("no local database " + name.toStdString());
    tree.setCurrentIndex(model->indexOfItemNode(database));
    uiprobe::settle();
    if (readFailed)
        throw std::runtime_error("the local database could not be read");

    field.setText(keyword);
    qint64 best = std::numeric_limits<qint64>::max();
    for (int round = 0; round < rounds; ++round) {
        list.setCurrentIndex(QModelIndex());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QElapsedTimer timer;
        timer.start();
        QApplication::sendEvent(&field, &press);
        best = std::min(best, timer.elapsed());
    }
    const QModelIndex found = list.currentIndex();
    std::printf("search: %lld messages, row %d, %lld ms\n", qint64(messages->messages.size()), found.isValid() ? found.row() : -1,
        qint64(best));
    std::fflush(stdout);
    return 0;
}

int run(const QStringList& arguments)
{
    bool ok = arguments.size() == 3;
    int rounds = 1;
    if (arguments.size() == 4)
        rounds = arguments.at(3).toInt(&ok);
    if (!ok || rounds < 1) {
        std::fprintf(stderr, "usage: larkspindle-uiprobe search HOME NAME KEYWORD [ROUNDS]\n");
        return 2;
    }
    // The data folder lies below HOME, as the program finds it there.
    const QString home = arguments.at(0);
    qputenv("HOME", home.toUtf8());
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qunsetenv(variable);

    return uiprobe::runTimedWindow(
        [&](MainWindow& window, const bool& readFailed) { return measure(window, arguments.at(1), arguments.at(2), rounds, readFailed); });
}

const bool registered = registerUiProbeCommand({"search", "HOME NAME KEYWORD [ROUNDS]",
    "the window's message search for KEYWORD in local database NAME of the data folder below HOME;\n"
    "      prints \"search: N messages, row R, T ms\" (R -1 for a miss, T best of ROUNDS)",
    run});
}
