#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace braskfin::schema {

// The version this program writes as the file's user_version.
inline constexpr int currentVersion = 3;

// What validation needs to know about a column.
struct ColumnDef {
    const char *name;  // column name, snake case
    const char *field; // record field name, camel case
    bool notNull;
    bool hasDefault;

    // Must be given on insert: NOT NULL and no default.
    bool required() const { return notNull && !hasDefault; }
};

struct TableDef {
    const char *name;
    std::span<const ColumnDef> columns;
};

// The four tables in creation order.
std::span<const TableDef> tables();
// The table of that name; the name must be one of the four.
const TableDef &table(QStringView name);

// The statements that create the current schema in an empty file, table by table in creation order.
QStringList createStatements();
// The steps that bring a file at `fromVersion` (1 or 2) to the current version, in order.
QStringList upgradeStatements(int fromVersion);

} // namespace braskfin::schema
