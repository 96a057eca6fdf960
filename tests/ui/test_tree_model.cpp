// The tree model base and the main tree: rows, parents and removals as views see them (Qt's model
// tester watching), and what the main tree shows for a local database read from a fixture.
#include "IOS6MessageDb.h"
#include "ItemModelMain.h"
#include "ModelTesterGuard.h"
#include "MsgDbFixture.h"
#include "QStringPrint.h"
#include "_ChatSessionItemNode.h"
#include "catalogue.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QSize>

#include <memory>

using modeltest::ModelTesterGuard;
using Node = AbsTreeItemModel::_ItemNode;

namespace {

// A base model with two columns and a way in for nodes, to reach what the main tree cannot.
class PlainTree : public AbsTreeItemModel {
public:
    // The second column lets the tests ask for indexes outside column 0, which the one-column main
    // tree cannot give.
    int columnCount(const QModelIndex&) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* node = static_cast<const Node*>(index.internalPointer());
        return node && role == Qt::DisplayRole ? QVariant(node->name) : QVariant();
    }
    // Passing the parent to the constructor does not list the node there; appendNodes does that
    // and tells the views. A null parent makes a top-level node. The returned pointer is good
    // until the node is removed.
    Node* add(Node* parent, const QString& name)
    {
        auto* node = new Node(ITEMNODE_CHAT_SESSION, name, parent);
        appendNodes(parent, {node});
        return node;
    }
};

// Opens appendNodes to the tests, so that one of them can add a chat node that listChats would not
// make.
class MainTree : public ItemModelMain {
public:
    using AbsTreeItemModel::appendNodes;
};

QStringList names(const QList<const Node*>& nodes)
{
    QStringList list;
    for (const Node* node : nodes)
        list << node->name;
    return list;
}

// A chat put straight into a node's model, as the recycle store's merge makes them.
_MsgChat* addChat(MsgData& data, qint64 rowid, const QString& identifier, int lastDate)
{
    auto* chat = new _MsgChat;
    chat->rowid = rowid;
    chat->chat_identifier = identifier;
    chat->lastDate = lastDate;
    data.p()->chats.insert(rowid, chat);
    return chat;
}

// Registers the handle twice, in the store under the numeric rowid and in the chat under the same
// rowid as text. No contact name is set, so the tree shows the id.
_MsgHandle* addHandle(MsgData& data, _MsgChat* chat, qint64 rowid, const QString& id)
{
    auto* handle = new _MsgHandle;
    handle->rowid = rowid;
    handle->id = id;
    data.p()->handles.insert(rowid, handle);
    chat->handles.insert(QString::number(rowid), handle);
    return handle;
}

QSharedPointer<IOSDevice> device(const QString& name)
{
    auto d = QSharedPointer<IOSDevice>::create();
    d->name = name;
    d->udid = QStringLiteral("/virtual/") + name;
    return d;
}

// One rowsAboutToBeRemoved signal. Both ends of the range count as removed, so two children are
// rows 0 to 1.
struct Removal {
    QModelIndex parent;
    int first;
    int last;
};

QList<Removal> removals(const QSignalSpy& spy)
{
    QList<Removal> list;
    for (const QList<QVariant>& args : spy)
        list.append({args.at(0).toModelIndex(), args.at(1).toInt(), args.at(2).toInt()});
    return list;
}

} // namespace

// The order of the steps matters. The first checks need nodes that index() has not handed out yet,
// and the model tester would hand them out while walking, so it is attached after them.
TEST(TreeModelBase, IndexParentAndRowsFollowTheForest)
{
    PlainTree tree;
    Node* a = tree.add(nullptr, "a");
    Node* a1 = tree.add(a, "a1");
    Node* b = tree.add(nullptr, "b");
    Node* b1 = tree.add(b, "b1");

    // Never handed out: its place in its list, column 0.
    const QModelIndex never = tree.indexOfItemNode(b1);
    EXPECT_EQ(never.row(), 0);
    EXPECT_EQ(never.column(), 0);
    // Its parent is b at row 1, although index() never gave b out.
    EXPECT_EQ(tree.parent(never).internalPointer(), b);
    EXPECT_EQ(tree.parent(never).row(), 1);

    // The tester walks every index from here on.
    ModelTesterGuard tester(&tree);
    EXPECT_EQ(tree.rowCount(), 2);
    EXPECT_EQ(tree.rowCount(tree.indexOfItemNode(a)), 1);
    // Children hang under column 0. This index is node a at column 1, and it reports no rows
    // although a has a child.
    EXPECT_EQ(tree.rowCount(tree.index(0, 1)), 0);
    // The flat list goes depth first: a node, then its children, then its next sibling.
    EXPECT_EQ(names(tree.nodes()), QStringList({"a", "a1", "b", "b1"}));
    EXPECT_EQ(tree.parent(tree.index(0, 0, tree.index(0, 0))).internalPointer(), a);
    EXPECT_EQ(tree.indexOfItemNode(a1).parent(), tree.index(0, 0));

    // Handed out at column 1: the cached index, column kept.
    const QModelIndex bAtColumn1 = tree.index(1, 1);
    // Index equality covers row, column, pointer and model, so this fails if the node comes back
    // at column 0.
    EXPECT_EQ(tree.indexOfItemNode(b), bAtColumn1);
    EXPECT_EQ(tree.indexOfItemNode(b).column(), 1);
    EXPECT_FALSE(tree.indexOfItemNode(nullptr).isValid());
}

// No tester here: it walks the whole model after every change and so refreshes the rows that
// index() cached, which a view never does for rows it does not show.
TEST(TreeModelBase, RowsStayTrueAfterRowsAboveGo)
{
    PlainTree tree;
    Node* a = tree.add(nullptr, "a");
    Node* b = tree.add(nullptr, "b");
    Node* b1 = tree.add(b, "b1");
    const QModelIndex bIndex = tree.index(1, 0); // cached at row 1
    // The persistent index points at b1, which stays at row 0 under b when a goes. What changes is
    // the row of its parent, from 1 to 0.
    const QPersistentModelIndex child = tree.index(0, 0, bIndex);
    tree.removeNode(a);
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(child.internalPointer(), b1);
    // Asks the model for the parent again. An answer built from the index cached earlier would
    // still say row 1.
    EXPECT_EQ(child.parent().row(), 0);
    EXPECT_EQ(tree.indexOfItemNode(b).row(), 0);
    EXPECT_EQ(tree.parent(tree.indexOfItemNode(b1)), tree.index(0, 0));
}

TEST(TreeModelBase, RemovalsAsViewsSeeThem)
{
    PlainTree tree;
    ModelTesterGuard tester(&tree);
    Node* a = tree.add(nullptr, "a");
    tree.add(a, "a1");
    tree.add(a, "a2");
    Node* b = tree.add(nullptr, "b");
    // Listens to the signal sent before the rows go, which is when a view still finds them in
    // place. It is created after the insertions and counts removals alone.
    QSignalSpy spy(&tree, &QAbstractItemModel::rowsAboutToBeRemoved);

    // Nothing to clear: no signal.
    tree.clearChilds(b);
    EXPECT_EQ(spy.count(), 0);

    // Children first, under the node; then the node's own row.
    tree.removeNode(a);
    QList<Removal> seen = removals(spy);
    ASSERT_EQ(seen.size(), 2);
    // The node has been removed by now, so its pointer is compared and not followed.
    EXPECT_EQ(seen[0].parent.internalPointer(), a);
    // Both children, a1 and a2, go in a single range.
    EXPECT_EQ(seen[0].first, 0);
    EXPECT_EQ(seen[0].last, 1);
    // An invalid parent means the top level: this is the row of a itself.
    EXPECT_FALSE(seen[1].parent.isValid());
    EXPECT_EQ(seen[1].first, 0);
    EXPECT_EQ(seen[1].last, 0);
    EXPECT_EQ(names(tree.nodes()), QStringList({"b"}));

    // Null: every top-level node in one removal.
    tree.add(nullptr, "c");
    // Forgets the two earlier removals, so the next list holds just the clearing of b and c, rows
    // 0 to 1.
    spy.clear();
    tree.clearChilds(nullptr);
    seen = removals(spy);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(seen[0].parent.isValid());
    EXPECT_EQ(seen[0].first, 0);
    EXPECT_EQ(seen[0].last, 1);
    EXPECT_EQ(tree.rowCount(), 0);
}

TEST(TreeModelBase, ANodeInNoListKeepsItselfButLosesItsChildren)
{
    PlainTree tree;
    ModelTesterGuard tester(&tree);
    tree.add(nullptr, "a");
    // The test owns this node, since it was never given to the model. removeNode must leave it
    // alive, or reading its children afterwards would touch freed memory.
    auto loose = std::make_unique<Node>(ITEMNODE_LOCALDB, "loose", nullptr);
    // Appended by hand, because the constructor sets the parent without adding the child to the
    // parent's list.
    loose->children.append(new Node(ITEMNODE_CHAT_SESSION, "child", loose.get()));
    QSignalSpy spy(&tree, &QAbstractItemModel::rowsAboutToBeRemoved);
    tree.removeNode(loose.get());
    EXPECT_TRUE(loose->children.isEmpty());
    // The node and its child were never rows of this model, so announcing their removal would
    // mislead the views.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_FALSE(tree.indexOfItemNode(loose.get()).isValid());
}

class MainTreeTest : public ::testing::Test {
protected:
    // Runs before each test body, so the texts compared below, such as Devices and Unknown, are
    // read with the catalogue installed.
    void SetUp() override { catalogue = g_installCatalogue(); }
    // Kept as a member because a QTranslator removes itself from the application when it is
    // destroyed; a local in SetUp would be gone before the test body ran.
    std::unique_ptr<QTranslator> catalogue;
};

TEST_F(MainTreeTest, RootsDevicesAndLocalDatabases)
{
    MainTree model;
    ModelTesterGuard tester(&model);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Devices");
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ToolTipRole).toString(), "Local Databases");
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());

    // Attached after the two roots exist, so the count of 3 is the two devices and the database.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    _IOSDeviceItemNode* phone = model.addIOSDevice({}, device("Phone"), false);
    _IOSDeviceItemNode* virt = model.addIOSDevice({}, device("Demo"), true);
    model.addLocalDb({}, "Family");
    EXPECT_EQ(inserted.count(), 3);
    // Real and virtual devices both go under Devices in the order they were added, and Devices
    // comes before Local Databases whatever the order of the calls.
    EXPECT_EQ(names(model.nodes()), QStringList({"Devices", "Phone", "Demo", "Local Databases", "Family"}));
    EXPECT_FALSE(phone->isVirtual);
    EXPECT_TRUE(virt->isVirtual);
    // Counts children by node type; the virtual phone counts as an iOS device too.
    EXPECT_EQ(model.rootDevices->deviceCount(ITEMNODE_IOS_DEVICE), 2);
    EXPECT_EQ(model.rootDevices->deviceCount(ITEMNODE_ANDROID_DEVICE), 0);

    // listChats without chats: no children; with chats: one per identifier.
    model.listChats(phone);
    EXPECT_EQ(model.rowCount(model.indexOfItemNode(phone)), 0);
    // Chats 1 and 2 share an identifier and become one node dated 30, the later of 10 and 30. Chat
    // 3, dated 20, therefore comes second.
    addChat(phone->msgData, 1, "+491511", 10);
    addChat(phone->msgData, 2, "+491511", 30);
    addHandle(phone->msgData, addChat(phone->msgData, 3, "+491700", 20), 7, "+491700");
    model.listChats(phone);
    // Skips Devices and Phone, so the two names are the phone's children. The merged chat has no
    // handle and is called Unknown.
    EXPECT_EQ(names(model.nodes()).mid(2, 2), QStringList({"Unknown", "+491700"}));
    EXPECT_EQ(static_cast<const _ChatSessionItemNode*>(phone->children[0])->chatMerge.lastDate, 30);
    // Listed again: the old nodes go in one removal, the new come in one insertion.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    inserted.clear();
    model.listChats(phone);
    // One signal of each kind for the whole list spares the views an update per chat.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    model.clearChilds(phone);
    EXPECT_EQ(model.rowCount(model.indexOfItemNode(phone)), 0);
    // The phone pointer must not be used after this; the device count is read from the root
    // instead.
    model.removeNode(phone);
    EXPECT_EQ(model.rootDevices->deviceCount(ITEMNODE_IOS_DEVICE), 1);
}

TEST_F(MainTreeTest, AChatOfTheSecondDeviceKeepsItsParentAfterTheFirstGoes)
{
    MainTree model; // without the tester, as above
    _IOSDeviceItemNode* first = model.addIOSDevice({}, device("First"), true);
    _IOSDeviceItemNode* second = model.addIOSDevice({}, device("Second"), true);
    // Both chats have rowid 1 without clashing, because each device node keeps its own message
    // store.
    addChat(first->msgData, 1, "a", 1);
    addChat(second->msgData, 1, "b", 1);
    model.listChats(first);
    model.listChats(second);
    // Asking for the second device here makes the model hand it out at row 1, the value that is
    // out of date once the first device goes.
    const QModelIndex secondIndex = model.index(1, 0, model.index(0, 0));
    ASSERT_EQ(secondIndex.internalPointer(), second);
    const QPersistentModelIndex chat = model.index(0, 0, secondIndex);
    model.removeNode(first);
    ASSERT_TRUE(chat.isValid());
    EXPECT_EQ(chat.parent().internalPointer(), second);
    EXPECT_EQ(chat.parent().row(), 0);
    // The parent must equal a freshly asked index in row, column and pointer, not just name the
    // right node.
    EXPECT_EQ(model.parent(chat), model.index(0, 0, model.index(0, 0)));
}

namespace {
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// RGB32 has no transparency, so a picture made here compares equal only to one brought to the same
// format.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Writes bytes as an SQLite blob literal: the bytes 03 and 04 become X'0304'.
QString sqlBlob(const QByteArray& bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("'");
}

QString readFile(const QString& path)
{
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}
}

// A local database with a contact photographed in PNG, one in JPEG, one whose photo is no
// picture, a group, a chat with nobody in it; and two chats of salvaged messages put into its
// model as the recycle store's merge does, one at the red threshold and one just above it.
TEST_F(MainTreeTest, WhatTheTreeShowsForAReadDatabase)
{
    // The table definitions come first, since the inserts need the tables. Handle 2 has no contact
    // name and a two-byte photo, so its chat falls back to the bare id and the contact picture.
    const QString sql = readFile(QStringLiteral(LARK_LOCALDB_DDL))
        + "INSERT INTO handle (ROWID, id, country, service, _ct_name, _photo) VALUES"
          " (1, '+4915111111111', 'de', 'SMS', 'Ann Lee', " + sqlBlob(encoded(filled(36, 24, Qt::blue), "PNG")) + "),"
          " (2, 'bob@example.com', NULL, 'iMessage', NULL, X'0304'),"
          " (3, '+4917022222222', 'de', 'SMS', 'Cid', NULL),"
          " (4, '+4917033333333', 'de', 'SMS', NULL, NULL),"
          " (5, '+4915155555555', 'de', 'SMS', 'Dee', " + sqlBlob(encoded(filled(30, 60, Qt::green), "JPEG")) + ");"
          "INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, display_name, _last) VALUES"
          " (1, 'SMS;-;+4915111111111', 45, 3, '+4915111111111', 'SMS', NULL, 500),"
          " (2, 'iMessage;-;bob@example.com', 45, 3, 'bob@example.com', 'iMessage', NULL, 400),"
          " (3, 'SMS;+;chat7', 43, 3, 'chat7', 'SMS', 'Trip', 600),"
          " (4, 'SMS;-;nobody', 45, 3, 'nobody', 'SMS', NULL, 100),"
          " (5, 'SMS;-;+4915155555555', 45, 3, '+4915155555555', 'SMS', NULL, 300);"
          "INSERT INTO chat_handle_join VALUES (1, 1), (2, 2), (3, 3), (3, 4), (5, 5);";
    const QDir folder = msgfixture::phoneFolder("tree-local", sql);

    MainTree model;
    ModelTesterGuard tester(&model);
    auto db = QSharedPointer<IOS6MessageDb>::create(folder, msgfixture::germany(), true);
    _LocalDBItemNode* node = model.addLocalDb(db, "Family");
    // Fills the node's store from the database. It must run before listChats, which builds the
    // child nodes from that store.
    db->chats(node->msgData);
    // The rowid decides the colour: -1947483647 is shown in red, and -1947483646, one higher, is
    // not. The dates 50 and 40 sort both behind the chat dated 100.
    addChat(node->msgData, -1947483647, "salvaged-at", 50);
    addChat(node->msgData, -1947483646, "salvaged-above", 40);
    model.listChats(node);
    // A group without chats: the empty name, no picture, no colour.
    auto* empty = new _ChatSessionItemNode(node, _MsgChatMerge());
    // Added after listChats, because listing replaces the node's children; this way it is the last
    // row, number 7.
    model.appendNodes(node, {empty});

    const QImage contact = QImage(":/res/contact.png");
    const QImage group = QImage(":/res/group.png");
    // The rows below compare these resources directly with what the model returns, so they must
    // already have the size the tree draws.
    ASSERT_EQ(contact.size(), QSize(18, 18));
    ASSERT_EQ(group.size(), QSize(18, 18));
    // Photos are scaled to a height of 18 with their proportions kept: 36x24 becomes 27x18, and
    // 30x60 becomes 9x18.
    const QImage photoPng = filled(27, 18, Qt::blue);

    struct Row {
        QString name;
        enum { Contact, Group, Photo, None } picture;
        QSize photoSize;
        bool red;
    };
    // The rows follow the last date downwards: 600, 500, 400, 300, 100, 50, 40, then the empty
    // group added by hand.
    const QList<Row> expected = {
        {"Trip", Row::Group, {}, false},
        {"Ann Lee (+4915111111111)", Row::Photo, {27, 18}, false},
        {"bob@example.com", Row::Contact, {}, false},
        {"Dee (+4915155555555)", Row::Photo, {9, 18}, false},
        {"Unknown", Row::Contact, {}, false},
        {"Unknown", Row::Contact, {}, true},
        {"Unknown", Row::Contact, {}, false},
        {"", Row::None, {}, false},
    };
    const QModelIndex parent = model.indexOfItemNode(node);
    // Stops the test if the number of rows is off, so the loop does not compare rows that are not
    // there.
    ASSERT_EQ(model.rowCount(parent), expected.size());
    for (int row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        const Row& e = expected[row];
        const QModelIndex index = model.index(row, 0, parent);
        EXPECT_EQ(model.data(index).toString(), e.name);
        EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), e.name);
        EXPECT_EQ(model.data(index, Qt::SizeHintRole).toSize(), QSize(0, 25));
        const QVariant picture = model.data(index, Qt::DecorationRole);
        switch (e.picture) {
        case Row::None:
            EXPECT_FALSE(picture.isValid());
            break;
        case Row::Contact:
            EXPECT_EQ(picture.value<QImage>(), contact);
            break;
        case Row::Group:
            EXPECT_EQ(picture.value<QImage>(), group);
            break;
        case Row::Photo:
            // Size alone is compared here, since JPEG does not keep pixels exactly; the PNG photo
            // is compared by pixel after the loop.
            EXPECT_EQ(picture.value<QImage>().size(), e.photoSize);
            break;
        }
        const QVariant colour = model.data(index, Qt::ForegroundRole);
        if (e.red)
            EXPECT_EQ(colour.value<QColor>(), QColor(255, 0, 0, 255));
        else
            EXPECT_FALSE(colour.isValid());
    }
    // Row 1 is Ann. Images of different formats do not compare equal, so the model's picture is
    // converted first.
    EXPECT_EQ(model.data(model.index(1, 0, parent), Qt::DecorationRole).value<QImage>().convertToFormat(QImage::Format_RGB32), photoPng);
    for (const auto& [kind, resource] : {std::pair{0, ":/res/devices.png"}, std::pair{1, ":/res/databases.png"}}) {
        const QImage shown = model.data(model.index(kind, 0), Qt::DecorationRole).value<QImage>();
        EXPECT_EQ(shown, QImage(resource)) << resource;
        EXPECT_EQ(shown.width(), 18);
    }
    EXPECT_EQ(model.data(parent, Qt::DecorationRole).value<QImage>(), QImage(":/res/database.png"));
    model.addIOSDevice({}, device("Phone"), false);
    EXPECT_EQ(model.data(model.index(0, 0, model.index(0, 0)), Qt::DecorationRole).value<QImage>(), QImage(":/res/iphone.png"));
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
}
