/*
 * Presents a list of messages as a flat table of four columns. loadSMS() swaps the complete list
 * inside a model reset, and the other methods answer from it by row. The list holds bare pointers
 * that data() follows on each request, so the messages must outlive their stay in the model;
 * clear() lets go of them.
 */
#include "ItemModelSms.h"

#include "_MsgChat.h"

#include <QBrush>
#include <QColor>
#include <QSize>

namespace {
// Shown as they are, untranslated.
const char* const g_columns[] = {"Date", "Flag", "Contact", "Content"};
constexpr int kColumnCount = int(sizeof g_columns / sizeof g_columns[0]);
constexpr int kPictureWidth = 18;
constexpr int kRowHeight = 23;
}

ItemModelSms::ItemModelSms(QObject* parent) : QAbstractItemModel(parent) {}

void ItemModelSms::loadSMS(const QList<_MsgMessage*>& list)
{
    beginResetModel();
    messages = list;
    endResetModel();
}

void ItemModelSms::clear()
{
    loadSMS({});
}

QModelIndex ItemModelSms::indexOfPos(int row) const
{
    if (row < 0 || row >= messages.size())
        return QModelIndex();
    // The same row, column and pointer as index(row, 0) gives, so the two indexes compare equal.
    return createIndex(row, 0, messages.at(row));
}

void ItemModelSms::initialize() {}

QModelIndex ItemModelSms::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() tests against rowCount(parent) and columnCount(parent); a valid parent has no
    // rows, so nothing is nested.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // Columns after the first carry no pointer, so code holding an index has to go by its row, as
    // data() does.
    return createIndex(row, column, column == 0 ? messages.at(row) : nullptr);
}

QModelIndex ItemModelSms::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ItemModelSms::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(messages.size());
}

int ItemModelSms::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

QVariant ItemModelSms::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return QString::fromLatin1(g_columns[section]);
}

QPixmap ItemModelSms::picture(const QString& resource) const
{
    // A resource is loaded and scaled on its first request, then taken from the hash.
    auto it = pictures.constFind(resource);
    if (it == pictures.constEnd())
        it = pictures.insert(resource, QPixmap(resource).scaledToWidth(kPictureWidth, Qt::FastTransformation));
    return *it;
}

QVariant ItemModelSms::text(const _MsgMessage* message, int column) const
{
    switch (column) {
    case 0:
        return dates.shortText(message->date);
    case 1:
        // Only type 0 has a direction; for the others the flag stays empty and the contact column
        // names the chat, or nothing when there is none.
        if (message->item_type != 0)
            return QString();
        return message->is_from_me ? QStringLiteral("To") : QStringLiteral("From");
    case 2:
        if (message->item_type != 0)
            return message->chat ? message->chat->displayName(false) : QString();
        return message->contactInfo();
    case 3:
        return message->summary();
    default:
        return QVariant();
    }
}

QVariant ItemModelSms::data(const QModelIndex& index, int role) const
{
    // An index kept from a longer list may point past the end of the present one.
    if (!index.isValid() || index.row() >= messages.size() || index.column() >= kColumnCount)
        return QVariant();
    const _MsgMessage* message = messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(message, index.column());
    case Qt::DecorationRole:
        if (index.column() != 0)
            return QVariant();
        // A service other than iMessage, compared without regard to case, gets the SMS pictures.
        if (message->service.compare(QLatin1String("iMessage"), Qt::CaseInsensitive) == 0)
            return picture(message->is_from_me ? QStringLiteral(":/res/imsg-send.png") : QStringLiteral(":/res/imsg-rec.png"));
        return picture(message->is_from_me ? QStringLiteral(":/res/icon_sms-sent.png") : QStringLiteral(":/res/icon_sms-receive.png"));
    case Qt::BackgroundRole:
        return message->is_from_me ? QBrush(QColor(245, 255, 226)) : QBrush(QColor(255, 255, 255));
    case Qt::ForegroundRole:
        return message->isRecycled ? QVariant(QColor(255, 0, 0)) : QVariant();
    case Qt::SizeHintRole:
        return QSize(0, kRowHeight);
    default:
        return QVariant();
    }
}
