// The message list model by role and column (Qt's model tester watching), and the views that
// turn selection changes and context-menu requests into signals before their base acts.
#include "ItemModelSms.h"
#include "ModelTesterGuard.h"
#include "MsgData.h"
#include "MsgDate21.h"
#include "MyListView.h"
#include "MyTreeView.h"
#include "QStringPrint.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>

using modeltest::ModelTesterGuard;

namespace {

// A small conversation: Ann alone in one chat, Bob and Cid in a group.
struct Conversation {
    // The maps in here hold the raw pointers made below. Both tests declare the conversation
    // before the model, so the messages are still there when the model is destroyed.
    MsgData data;
    _MsgChat* single = nullptr;
    _MsgChat* group = nullptr;
    _MsgHandle* bob = nullptr;

    Conversation()
    {
        single = chat(1, "+4915111111111");
        group = chat(2, "chat9");
        // The markup must reach the Contact tooltip unescaped: row 1 of the first test expects
        // "Trip <b> (Bob)".
        group->display_name = QStringLiteral("Trip <b>");
        auto* ann = handle(1, "+4915111111111", "Ann");
        single->handles.insert("1", ann);
        bob = handle(2, "+4917022222222", "Bob");
        group->handles.insert("2", bob);
        group->handles.insert("3", handle(3, "+4917033333333", "Cid"));
    }
    _MsgChat* chat(qint64 rowid, const QString& identifier)
    {
        auto* c = new _MsgChat;
        c->rowid = rowid;
        c->chat_identifier = identifier;
        data.p()->chats.insert(rowid, c);
        return c;
    }
    _MsgHandle* handle(qint64 rowid, const QString& id, const QString& name)
    {
        auto* h = new _MsgHandle;
        h->rowid = rowid;
        h->id = id;
        h->contactName = name;
        data.p()->handles.insert(rowid, h);
        return h;
    }
    // Registers a message under its rowid. The chat may be null, as for message 5. Sender, item
    // type and recycled state are left to the caller, who sets them on the returned pointer before
    // loading the model.
    _MsgMessage* message(qint64 rowid, _MsgChat* chat, const QString& service, int fromMe, const QString& text)
    {
        auto* m = new _MsgMessage;
        m->rowid = rowid;
        m->chat = chat;
        m->service = service;
        m->is_from_me = fromMe;
        m->text = text;
        // Messages lie an hour apart (rowid 1 gives 600003600, rowid 2 gives 600007200), so even a
        // short date text without seconds tells the rows apart.
        m->date = 600000000 + int(rowid) * 3600;
        data.p()->messages.insert(rowid, m);
        return m;
    }
};

// Goes through QPixmap and back because the model's picture does too; a QImage loaded directly
// could have another pixel format and compare unequal.
QImage resourcePicture(const char* name)
{
    return QPixmap(QString::fromLatin1(name)).toImage();
}

// Formats with the machine's own locale, so the expected text follows the system the test runs on
// instead of one fixed date format.
QString shortDate(int date21)
{
    return QLocale::system().toString(dtFromDate21(date21), QLocale::ShortFormat);
}

} // namespace

TEST(MessageList, DataByRoleAndColumn)
{
    Conversation c;
    _MsgMessage* sentSms = c.message(1, c.single, "SMS", 1, "hello");
    // The service is in lower case here and spelled iMessage for message 3, yet both rows must get
    // an iMessage picture.
    _MsgMessage* receivedImessage = c.message(2, c.group, "imessage", 0, "hi all");
    receivedImessage->handle = c.bob;
    _MsgMessage* recycledSent = c.message(3, c.single, "iMessage", 1, "back again");
    // Being recycled changes the text colour alone: row 2 still expects To, the sent picture and
    // the tint of a sent message.
    recycledSent->isRecycled = true;
    _MsgMessage* event = c.message(4, c.group, "iMessage", 0, QString());
    // Item types 2 and 3 leave the Flag column empty, although is_from_me is 0 and gives From in
    // row 1.
    event->item_type = 2;
    event->group_title = QStringLiteral("Trip <b>");
    _MsgMessage* noChat = c.message(5, nullptr, "SMS", 0, "lost");
    noChat->item_type = 3;

    ItemModelSms model;
    ModelTesterGuard tester(&model);
    // Loaded in this order and indexed by the same row number as the expected list, so the two
    // lists must stay in step.
    const QList<_MsgMessage*> shown = {sentSms, receivedImessage, recycledSent, event, noChat};
    model.loadSMS(shown);
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 4);

    const QBrush tint(QColor(245, 255, 226));
    const QBrush white(QColor(255, 255, 255));
    struct Row {
        QString flag;
        QString contact;
        const char* picture;
        QBrush background;
        bool red;
    };
    const QList<Row> expected = {
        {"To", "Ann (+4915111111111)", ":/res/icon_sms-sent.png", tint, false},
        {"From", "Trip <b> (Bob)", ":/res/imsg-rec.png", white, false},
        {"To", "Ann (+4915111111111)", ":/res/imsg-send.png", tint, true},
        {"", "Trip <b>", ":/res/imsg-rec.png", white, false},
        {"", "", ":/res/icon_sms-receive.png", white, false},
    };
    for (int row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        const Row& e = expected[row];
        const _MsgMessage* m = shown[row];
        const QModelIndex date = model.index(row, 0);
        // The message pointer travels in column 0 alone; columns 1 to 3 carry null. Code that
        // starts from another column has to take the row's column 0 index to reach the message.
        EXPECT_EQ(date.internalPointer(), m);
        EXPECT_EQ(model.data(date).toString(), shortDate(m->date));
        EXPECT_EQ(model.data(date, Qt::ToolTipRole).toString(), shortDate(m->date));
        EXPECT_EQ(model.data(model.index(row, 1)).toString(), e.flag);
        EXPECT_EQ(model.data(model.index(row, 2), Qt::ToolTipRole).toString(), e.contact);
        // Compared with summary() and not with fixed text, so the wording for events stays that
        // method's business.
        EXPECT_EQ(model.data(model.index(row, 3)).toString(), m->summary());
        const QPixmap picture = model.data(date, Qt::DecorationRole).value<QPixmap>();
        // QPixmap offers no comparison of pixels, so both sides are compared as QImage.
        EXPECT_EQ(picture.toImage(), resourcePicture(e.picture)) << e.picture;
        EXPECT_EQ(picture.width(), 18);
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(column);
            const QModelIndex index = model.index(row, column);
            if (column > 0) {
                EXPECT_EQ(index.internalPointer(), nullptr);
                EXPECT_FALSE(model.data(index, Qt::DecorationRole).isValid());
            }
            EXPECT_EQ(model.data(index, Qt::BackgroundRole).value<QBrush>(), e.background);
            const QVariant foreground = model.data(index, Qt::ForegroundRole);
            // The red goes across the whole row. Other rows return an invalid variant, which
            // leaves the text colour to the view.
            if (e.red)
                EXPECT_EQ(foreground.value<QColor>(), QColor(255, 0, 0));
            else
                EXPECT_FALSE(foreground.isValid());
            EXPECT_EQ(model.data(index, Qt::SizeHintRole).toSize(), QSize(0, 23));
            EXPECT_FALSE(model.data(index, Qt::FontRole).isValid());
            // Nothing can be expanded.
            EXPECT_EQ(model.rowCount(index), 0);
        }
    }
}

TEST(MessageList, HeaderPositionsAndReset)
{
    Conversation c;
    ItemModelSms model;
    ModelTesterGuard tester(&model);
    const QStringList titles = {"Date", "Flag", "Contact", "Content"};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), titles[section]);
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    EXPECT_FALSE(model.indexOfPos(0).isValid());
    // Attached before the first load, so the count at the end covers loadSMS, clear and the load
    // of an empty list.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    _MsgMessage* a = c.message(1, c.single, "SMS", 0, "a");
    _MsgMessage* b = c.message(2, c.single, "SMS", 1, "b");
    // The later message goes in first: the model must keep the caller's order and not sort by date
    // or rowid.
    model.loadSMS({b, a});
    EXPECT_EQ(model.indexOfPos(0).internalPointer(), b);
    EXPECT_EQ(model.indexOfPos(1).internalPointer(), a);
    EXPECT_EQ(model.indexOfPos(1).column(), 0);
    EXPECT_FALSE(model.indexOfPos(-1).isValid());
    EXPECT_FALSE(model.indexOfPos(2).isValid());
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, 4).isValid());
    EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Content");
    model.loadSMS({});
    // Loading an empty list into an already empty model still resets it, which makes the third
    // signal.
    EXPECT_EQ(resets.count(), 3);

    // A view of an emptied list keeps its four titles.
    MyTreeView view;
    view.setModel(&model);
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.model()->columnCount(), 4);
}

namespace {
// The base classes' selectionChanged asks for the region to repaint, so the order of that
// question and the view's signal shows which came first.
template <typename View>
class OrderProbe : public View {
public:
    QStringList order;

protected:
    // Called by the base's selectionChanged to find what to repaint, so an entry here marks the
    // moment the base ran. The method is const, hence the cast to write to the list.
    QRegion visualRegionForSelection(const QItemSelection& selection) const override
    {
        const_cast<QStringList&>(order).append(QStringLiteral("base"));
        return View::visualRegionForSelection(selection);
    }
};

// Runs the same two checks on either view class: one selection change, then one context-menu
// event, each time looking at what had happened when the view's signal arrived.
template <typename View>
void checkSignalsComeFirst()
{
    QStandardItemModel model(3, 1);
    OrderProbe<View> view;
    view.setModel(&model);
    view.resize(200, 200);
    // The view must be visible: the base skips the repaint question for a hidden view, and "base"
    // would never be recorded.
    view.show();

    QStringList& order = view.order;
    QObject::connect(&view, &View::onSelectionChanged, [&](const QItemSelection& selected, const QItemSelection&) {
        order.append(QStringLiteral("signal"));
        EXPECT_EQ(selected.indexes().value(0), model.index(1, 0));
    });
    // Drops what setting up and showing the view may have recorded, so the first entry belongs to
    // the selection below.
    order.clear();
    view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    // Stops here on an empty list, because first() must not be called on one.
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), "signal");
    EXPECT_TRUE(order.contains("base")) << order.join(',').toStdString();

    // The menu is the main window's: the signal comes while the event is untouched, then the
    // base ignores it.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    bool acceptedAtSignal = false;
    int menus = 0;
    QObject::connect(&view, &View::createContextMenu, [&] {
        ++menus;
        acceptedAtSignal = menu.isAccepted();
    });
    // Starts the event as accepted, so that the base's ignoring it is a visible change: true at
    // the signal, false afterwards.
    menu.accept();
    // Sent to the viewport, where a scroll area receives its menu events. sendEvent returns after
    // delivery, so the results can be read at once and the event may live on the stack.
    QCoreApplication::sendEvent(view.viewport(), &menu);
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(acceptedAtSignal);
    EXPECT_FALSE(menu.isAccepted());
}
} // namespace

TEST(SignallingViews, TreeViewSignalsBeforeItsBase)
{
    checkSignalsComeFirst<MyTreeView>();
}

TEST(SignallingViews, ListViewSignalsBeforeItsBase)
{
    checkSignalsComeFirst<MyListView>();
}
