// The traffic window's rows: the entries read from the link's trace, held up
// to the ring's capacity (the oldest go first), and the ones the filter
// keeps, which are the rows a view sees. Appends come in batches from the
// window's read timer, so a busy link costs one insert per batch; cell texts
// are made only for the cells a view asks for.
#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/LinkTraceEntry.h"
#include "link/TrafficTable.h"

namespace krv610h38configurator {

class TrafficTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TrafficTableModel(size_t capacity, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Adds entries newer than every one held, oldest first.
    void append(std::vector<LinkTraceEntry> entries);
    void clear();
    void setFilter(TrafficFilter filter);
    const TrafficFilter& filter() const { return rowFilter; }

    // The entry a row shows (0 <= row < rowCount()).
    const LinkTraceEntry& entryAt(int row) const;
    // Entries held, shown or not.
    size_t heldCount() const { return held.size(); }
    size_t capacity() const { return heldCapacity; }

private:
    const size_t heldCapacity;
    std::deque<LinkTraceEntry> held;
    uint64_t firstHeld = 0;          // the running number of held.front()
    std::deque<uint64_t> shown;      // running numbers of the rows the filter keeps, in order
    TrafficFilter rowFilter;
};

}  // namespace krv610h38configurator
