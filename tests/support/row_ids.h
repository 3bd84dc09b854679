#pragma once

#include <QList>
#include <QStringList>

namespace braskfin::test {

// The ids of records in their order, for comparing what a query returned.
template <class Row> QStringList idsOf(const QList<Row> &rows) {
    QStringList ids;
    for (const Row &row : rows)
        ids << row.id;
    return ids;
}

} // namespace braskfin::test
