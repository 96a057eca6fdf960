// What the subcommands of larkspindle-uiprobe share: the window's widgets by their object names,
// waiting for the window to settle, and a chat's messages in the message list's order.
#pragma once

#include "_MsgChatMerge.h"
#include "_MsgMessage.h"

#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

class ItemModelMain;
class MainWindow;
class _ChatSessionItemNode;

namespace uiprobe {

// The window's widget of that class and object name; std::runtime_error when there is none.
template <typename T>
T& namedWidget(QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
}

// The icon of a message box as the subcommands print it: information, warning, critical,
// question or none.
const char* iconName(QMessageBox::Icon icon);

// Starts the program's window and runs `measure` on it in place of the event loop; its result is
// the exit status. A critical box (a read error) is printed and sets the flag `measure` is given,
// every box is answered OK; an exception from `measure` is printed and gives 1.
int runTimedWindow(const std::function<int(MainWindow& window, const bool& readFailed)>& measure);

// Runs the event loop for the time, so that layouts, posted events and paints are done.
void settle(int ms = 100);

// Whether every pixel of the picture has one colour (a blank grab).
bool isOneColour(const QImage& image);

// The messages of the chat node's chats, read into its database node's model (the read and the
// upgrade of the database happen on first use, as in the window), in the list's first order:
// the date, ascending.
QList<_MsgMessage*> chatMessages(_ChatSessionItemNode& chat);

// The chat node with the most messages below the tree's database nodes whose chats are listed;
// null when there is none. Reads their messages (chatMessages).
_ChatSessionItemNode* largestListedChat(ItemModelMain& model);

}
