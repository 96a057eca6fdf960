#include "WindowFixture.h"

#include "MsgDbFixture.h"

#include "ItemModelMain.h"
#include "ItemModelSms.h"
#include "MyTreeView.h"
#include "_MsgMessage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTextDocument>
#include <QToolBar>

namespace windowtest {
namespace {
// 2020-01-01 00:00 UTC in seconds since 2001-01-01.
constexpr qint64 kBaseDate = 599616000;

QString quoted(const QString& text)
{
    return "'" + QString(text).replace("'", "''") + "'";
}

QString readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}
}

QString messageDb(const QString& name, const QList<Chat>& chats)
{
    QString sql = readFile(QStringLiteral(LARK_LOCALDB_DDL));
    int messageId = 0;
    for (int c = 0; c < chats.size(); ++c) {
        const Chat& chat = chats[c];
        const int id = c + 1;
        const QString service = chat.handle.contains('@') ? "iMessage" : "SMS";
        int last = 0;
        for (const Message& m : chat.messages)
            last = std::max(last, m.minute);
        sql += QString("INSERT INTO handle (ROWID, id, service) VALUES (%1, %2, '%3');").arg(id).arg(quoted(chat.handle), service);
        sql += QString("INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, _last) VALUES "
                       "(%1, %2, 45, 3, %3, '%4', %5);")
                   .arg(id)
                   .arg(quoted(service + ";-;" + chat.handle), quoted(chat.handle), service)
                   .arg(kBaseDate + 60 * qint64(last));
        sql += QString("INSERT INTO chat_handle_join VALUES (%1, %1);").arg(id);
        for (const Message& m : chat.messages) {
            ++messageId;
            sql += QString("INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me) VALUES "
                           "(%1, 'G-%1', %2, %3, '%4', %5, %6);")
                       .arg(messageId)
                       .arg(quoted(m.text))
                       .arg(id)
                       .arg(service)
                       .arg(kBaseDate + 60 * qint64(m.minute))
                       .arg(m.fromMe ? 1 : 0);
            sql += QString("INSERT INTO chat_message_join VALUES (%1, %2);").arg(id).arg(messageId);
        }
    }
    return msgfixture::smsDbPath(msgfixture::phoneFolder(name, sql));
}

QStringList texts(const QList<_MsgMessage*>& messages)
{
    QStringList list;
    for (const _MsgMessage* m : messages)
        list << m->text;
    return list;
}

QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

void WindowTest::SetUp()
{
    DataFolder::clear();
    DataFolder::isolateWindow();
}

void WindowTest::TearDown()
{
    testers.clear();
    window.reset();
    driver.reset();
}

void WindowTest::build()
{
    driver = std::make_unique<ModalDriver>();
    window = std::make_unique<MainWindow>();
    tree = window->findChild<MyTreeView*>("treeViewDS");
    list = window->findChild<MyTreeView*>("treeViewSMS");
    ASSERT_TRUE(tree && list);
    mainModel = qobject_cast<ItemModelMain*>(tree->model());
    smsModel = qobject_cast<ItemModelSms*>(list->model());
    ASSERT_TRUE(mainModel && smsModel);
    testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(tree->model()));
    testers.push_back(std::make_unique<modeltest::ModelTesterGuard>(list->model()));
    window->show();
    settle();
}

void WindowTest::settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QModelIndex WindowTest::devicesRoot() const
{
    return mainModel->index(0, 0);
}

QModelIndex WindowTest::localDbsRoot() const
{
    return mainModel->index(1, 0);
}

QModelIndex WindowTest::child(const QModelIndex& parent, const QString& name) const
{
    for (int row = 0; row < mainModel->rowCount(parent); ++row) {
        const QModelIndex index = mainModel->index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    ADD_FAILURE() << "no node " << name.toStdString() << " in " << childNames(parent).join(", ").toStdString();
    return {};
}

QStringList WindowTest::childNames(const QModelIndex& parent) const
{
    QStringList names;
    for (int row = 0; row < mainModel->rowCount(parent); ++row)
        names << mainModel->index(row, 0, parent).data().toString();
    return names;
}

void WindowTest::select(const QModelIndex& index)
{
    tree->setCurrentIndex(index);
    settle();
}

QStringList WindowTest::shownTexts() const
{
    return texts(smsModel->messages);
}

QString WindowTest::countText() const
{
    return window->findChild<QLabel*>("lbSMSCount")->text();
}

QMenu* WindowTest::menu(const QString& title) const
{
    for (QAction* action : window->menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
}

QAction* WindowTest::menuAction(const QString& title, const QString& text) const
{
    QMenu* found = menu(title);
    return found ? ModalDriver::entry(*found, text) : nullptr;
}

QList<bool> WindowTest::mainActionsEnabled() const
{
    QList<bool> states;
    for (QAction* action : window->findChild<QToolBar*>("mainToolBar")->actions()) {
        if (!action->isSeparator())
            states << action->isEnabled();
    }
    return states;
}

namespace {
void rightClick(QWidget* viewport)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}
}

void WindowTest::rightClickTree()
{
    rightClick(tree->viewport());
}

void WindowTest::rightClickList()
{
    rightClick(list->viewport());
}

}
