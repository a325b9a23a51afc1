/*
 * Keeps the newest traffic entries in a bounded buffer and presents the ones that pass a filter as
 * table rows. Each entry gets a running number: held stores consecutive entries from firstHeld on,
 * and shown lists, in ascending order, the numbers of those that pass. Dropping old entries
 * therefore leaves the remaining numbers valid. append, clear and setFilter announce their row
 * changes through Qt's begin/end calls, and a view then reads the rows back through data and
 * entryAt.
 */
#include "ui/TrafficTableModel.h"

#include <QFontDatabase>

#include <algorithm>
#include <iterator>
#include <utility>

namespace krv610h38configurator {

// A capacity of 0 is raised to 1, so there is room for at least the newest entry.
TrafficTableModel::TrafficTableModel(size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), heldCapacity(std::max<size_t>(capacity, 1)) {}

// A valid parent is a cell, and cells of a flat table have no children, so it gets 0 here and in
// columnCount.
int TrafficTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown.size());
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TRAFFIC_COLUMN_COUNT;
}

// With firstHeld 100 and shown {101, 104}, row 1 gives 104 - 100 = 4, so held[4]. The row is not
// checked here.
const LinkTraceEntry& TrafficTableModel::entryAt(int row) const {
    return held[static_cast<size_t>(shown[static_cast<size_t>(row)] - firstHeld)];
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= TRAFFIC_COLUMN_COUNT) return {};
    const auto column = static_cast<TrafficColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(trafficCell(entryAt(index.row()), column));
    case Qt::ToolTipRole:
        // The meaning can be longer than its column is wide.
        if (column == TrafficColumn::Meaning) return QString::fromStdString(trafficCell(entryAt(index.row()), column));
        return {};
    case Qt::TextAlignmentRole:
        if (column == TrafficColumn::Time || column == TrafficColumn::Delta)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        if (column == TrafficColumn::Bytes) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    default:
        return {};
    }
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= TRAFFIC_COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::string_view title = trafficColumnTitle(static_cast<TrafficColumn>(section));
    return QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
}

void TrafficTableModel::append(std::vector<LinkTraceEntry> entries) {
    if (entries.empty()) return;
    // A batch as large as the ring replaces everything: one reset instead of two large moves.
    if (entries.size() >= heldCapacity) {
        beginResetModel();
        // Skipped entries use up numbers too: with firstHeld 10, 4 held, a capacity of 4 and 6 new
        // entries, next is 14, skip is 2 and firstHeld becomes 16.
        const uint64_t next = firstHeld + held.size();
        const size_t skip = entries.size() - heldCapacity;
        held.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(skip)),
                    std::make_move_iterator(entries.end()));
        firstHeld = next + skip;
        shown.clear();
        for (size_t i = 0; i < held.size(); ++i)
            if (rowFilter.matches(held[i])) shown.push_back(firstHeld + i);
        endResetModel();
        return;
    }

    // The oldest make room first, so the view never holds more than the ring.
    const size_t overflow = held.size() + entries.size() > heldCapacity ? held.size() + entries.size() - heldCapacity : 0;
    if (overflow > 0) {
        const uint64_t newFirst = firstHeld + overflow;
        // shown is sorted, so the rows to drop are a prefix: with newFirst 13 and shown {11, 12,
        // 15}, two go. If none of the dropped entries was shown, no removal is announced, as a
        // range of rows 0 to -1 is not valid.
        const auto firstKept = std::lower_bound(shown.begin(), shown.end(), newFirst);
        const auto dropped = static_cast<int>(std::distance(shown.begin(), firstKept));
        if (dropped > 0) beginRemoveRows(QModelIndex(), 0, dropped - 1);
        shown.erase(shown.begin(), firstKept);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(overflow));
        firstHeld = newFirst;
        if (dropped > 0) endRemoveRows();
    }

    std::vector<uint64_t> kept;
    const uint64_t next = firstHeld + held.size();
    // The filter has to look at the entries before the insert below moves them out.
    for (size_t i = 0; i < entries.size(); ++i)
        if (rowFilter.matches(entries[i])) kept.push_back(next + i);
    held.insert(held.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    if (kept.empty()) return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(kept.size()) - 1);
    shown.insert(shown.end(), kept.begin(), kept.end());
    endInsertRows();
}

void TrafficTableModel::clear() {
    beginResetModel();
    // The numbering continues after the entries let go instead of starting again at 0.
    firstHeld += held.size();
    held.clear();
    shown.clear();
    endResetModel();
}

// Tests every held entry again, so rows hidden by the old filter can return. The reset makes views
// drop their selection.
void TrafficTableModel::setFilter(TrafficFilter filter) {
    beginResetModel();
    rowFilter = std::move(filter);
    shown.clear();
    for (size_t i = 0; i < held.size(); ++i)
        if (rowFilter.matches(held[i])) shown.push_back(firstHeld + i);
    endResetModel();
}

}  // namespace krv610h38configurator
