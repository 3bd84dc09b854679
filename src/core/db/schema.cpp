/*
 * Describes the store's tables twice: as constant arrays that code can inspect through tables()
 * and table(), and as the SQL that creates or upgrades them. Nothing derives one from the other,
 * so names, nullability and defaults have to be kept equal by hand. Adding a column to an existing
 * table means changing its array and its CREATE statement, adding an upgrade step and raising
 * currentVersion, along with the record types that carry the field.
 */
#include "core/db/schema.h"

#include <array>

namespace braskfin::schema {

namespace {

// The two flags are notNull and hasDefault, and together they decide required(). Here name (true,
// false) must be given on insert, while icon (true, true) may be left out because the table
// supplies a default. In the tables below, tag_id (false, false) may also be left out and is then
// NULL.
constexpr std::array tagColumns{
    ColumnDef{"id", "id", true, false},
    ColumnDef{"name", "name", true, false},
    ColumnDef{"color", "color", true, false},
    ColumnDef{"icon", "icon", true, true},
    ColumnDef{"sort_order", "sortOrder", true, true},
    ColumnDef{"updated_at_ms", "updatedAtMs", true, false},
    ColumnDef{"deleted", "deleted", true, true},
    ColumnDef{"pending", "pending", true, true},
};

constexpr std::array expenseColumns{
    ColumnDef{"id", "id", true, false},
    ColumnDef{"title", "title", true, false},
    ColumnDef{"note", "note", true, true},
    ColumnDef{"amount_minor", "amountMinor", true, false},
    ColumnDef{"currency", "currency", true, false},
    ColumnDef{"tag_id", "tagId", false, false},
    ColumnDef{"spent_on", "spentOn", true, false},
    ColumnDef{"recurrence", "recurrence", true, true},
    ColumnDef{"recurrence_until", "recurrenceUntil", false, false},
    ColumnDef{"updated_at_ms", "updatedAtMs", true, false},
    ColumnDef{"deleted", "deleted", true, true},
    ColumnDef{"pending", "pending", true, true},
};

constexpr std::array wishlistColumns{
    ColumnDef{"id", "id", true, false},
    ColumnDef{"title", "title", true, false},
    ColumnDef{"note", "note", true, true},
    ColumnDef{"amount_minor", "amountMinor", true, false},
    ColumnDef{"currency", "currency", true, false},
    ColumnDef{"priority", "priority", true, true},
    ColumnDef{"tag_id", "tagId", false, false},
    ColumnDef{"planned_on", "plannedOn", false, false},
    ColumnDef{"purchased", "purchased", true, true},
    ColumnDef{"updated_at_ms", "updatedAtMs", true, false},
    ColumnDef{"deleted", "deleted", true, true},
    ColumnDef{"pending", "pending", true, true},
};

constexpr std::array keyValueColumns{
    ColumnDef{"key", "key", true, false},
    ColumnDef{"value", "value", true, false},
};

// Each TableDef holds only a span over its column array, so those arrays need static storage and
// must be declared before this one.
constexpr std::array allTables{
    TableDef{"tags", tagColumns},
    TableDef{"expenses", expenseColumns},
    TableDef{"wishlist_items", wishlistColumns},
    TableDef{"key_values", keyValueColumns},
};

} // namespace

std::span<const TableDef> tables() {
    return allTables;
}

// Compares names exactly, including case, so "Tags" does not match "tags". The loop has to find a
// match: there is no not-found result, and Q_UNREACHABLE tells the compiler that control cannot
// get past it.
const TableDef &table(QStringView name) {
    for (const TableDef &t : allTables) {
        if (name == QLatin1String(t.name))
            return t;
    }
    Q_UNREACHABLE();
}

QStringList createStatements() {
    // Each entry holds one statement, because SqlStatement compiles only the first statement of
    // its text. IF NOT EXISTS leaves a table that is already there as it is and adds no columns to
    // it; that is the job of upgradeStatements(). The defaults 'none', 2 and 1 for recurrence,
    // priority and pending repeat the initial values in the record structs.
    return {
        QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "tags" ()"
                       R"("id" TEXT NOT NULL, )"
                       R"("name" TEXT NOT NULL, )"
                       R"("color" TEXT NOT NULL, )"
                       R"("icon" TEXT NOT NULL DEFAULT '', )"
                       R"("sort_order" INTEGER NOT NULL DEFAULT 0, )"
                       R"("updated_at_ms" INTEGER NOT NULL, )"
                       R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
                       R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), )"
                       R"(PRIMARY KEY ("id")))"),
        QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "expenses" ()"
                       R"("id" TEXT NOT NULL, )"
                       R"("title" TEXT NOT NULL, )"
                       R"("note" TEXT NOT NULL DEFAULT '', )"
                       R"("amount_minor" INTEGER NOT NULL, )"
                       R"("currency" TEXT NOT NULL, )"
                       R"("tag_id" TEXT NULL, )"
                       R"("spent_on" TEXT NOT NULL, )"
                       R"("recurrence" TEXT NOT NULL DEFAULT 'none', )"
                       R"("recurrence_until" TEXT NULL, )"
                       R"("updated_at_ms" INTEGER NOT NULL, )"
                       R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
                       R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), )"
                       R"(PRIMARY KEY ("id")))"),
        QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "wishlist_items" ()"
                       R"("id" TEXT NOT NULL, )"
                       R"("title" TEXT NOT NULL, )"
                       R"("note" TEXT NOT NULL DEFAULT '', )"
                       R"("amount_minor" INTEGER NOT NULL, )"
                       R"("currency" TEXT NOT NULL, )"
                       R"("priority" INTEGER NOT NULL DEFAULT 2, )"
                       R"("tag_id" TEXT NULL, )"
                       R"("planned_on" TEXT NULL, )"
                       R"("purchased" INTEGER NOT NULL DEFAULT 0 CHECK ("purchased" IN (0, 1)), )"
                       R"("updated_at_ms" INTEGER NOT NULL, )"
                       R"("deleted" INTEGER NOT NULL DEFAULT 0 CHECK ("deleted" IN (0, 1)), )"
                       R"("pending" INTEGER NOT NULL DEFAULT 1 CHECK ("pending" IN (0, 1)), )"
                       R"(PRIMARY KEY ("id")))"),
        QStringLiteral(R"(CREATE TABLE IF NOT EXISTS "key_values" ()"
                       R"("key" TEXT NOT NULL, )"
                       R"("value" TEXT NOT NULL, )"
                       R"(PRIMARY KEY ("key")))"),
    };
}

// The conditions are cumulative, not alternatives: version 1 gets both steps, version 2 only the
// second, and version 3 an empty list. The steps alter tables that must already exist, so an empty
// file needs createStatements() instead.
QStringList upgradeStatements(int fromVersion) {
    QStringList steps;
    if (fromVersion < 2)
        steps << QStringLiteral(R"(ALTER TABLE "wishlist_items" ADD COLUMN "tag_id" TEXT NULL)");
    // SQLite appends an added column at the end of the table, so in an upgraded file
    // recurrence_until comes after pending, unlike in a newly created one. Read columns by name or
    // by an explicit column list, not by table position.
    if (fromVersion < 3)
        steps << QStringLiteral(R"(ALTER TABLE "expenses" ADD COLUMN "recurrence_until" TEXT NULL)");
    return steps;
}

} // namespace braskfin::schema
