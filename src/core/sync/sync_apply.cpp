/*
 * Writes rows received from the server into the local tags, expenses and wishlist tables, one row
 * at a time. For each row it looks up the pending flag and edit time of the stored copy, lets the
 * conflict rule decide, and upserts the row as not pending when the server's copy wins. The SQL of
 * a table is built once from its column list and values are bound purely by position, so a column
 * list and the matching lambda must name the same fields in the same order.
 */
#include "core/sync/sync_apply.h"

#include "core/db/db_connection.h"

#include <QStringList>

#include <optional>

namespace braskfin {

namespace {

QString qstr(const std::string &text) {
    return QString::fromStdString(text);
}

struct LocalVersion {
    bool pending;
    qint64 updatedAtMs;
};

// Last writer wins, except that an unsent local edit newer than the server's version survives; a tie goes to the
// server, so an echoed row clears its pending flag.
bool remoteWins(qint64 remoteTime, std::optional<LocalVersion> local) {
    // A row with no unsent edit is replaced whatever the times say, even by an older server
    // version.
    if (!local || !local->pending)
        return true;
    // With a pending edit at 2000, a server row at 1500 is refused, while one at 2000 or later
    // replaces the edit.
    return local->updatedAtMs <= remoteTime;
}

// The apply step writes thousands of rows in one transaction, so it uses one prepared lookup and one prepared
// upsert per table rather than the general partial-row writer.
struct TableStatements {
    QString lookup;
    QString upsert;
};

// For columns "id" and "name" the upsert inserts ("id", "name", "pending") with values (?, ?, 0)
// and on conflict sets "name" and "pending". The names are quoted but not escaped, so they must be
// plain identifiers.
TableStatements statementsFor(const char *table, std::initializer_list<const char *> columns) {
    QStringList names, marks, updates;
    for (const char *column : columns) {
        const QString name = QStringLiteral("\"%1\"").arg(QLatin1String(column));
        names << name;
        marks << QStringLiteral("?");
        // The id is the conflict key, so it is inserted but never updated.
        if (qstrcmp(column, "id") != 0)
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
    }
    // The flag is a literal 0 in the SQL, not a parameter, so the binder lambdas must not supply
    // it.
    names << QStringLiteral("\"pending\"");
    marks << QStringLiteral("0");
    updates << QStringLiteral("\"pending\" = 0");
    const QString quotedTable = QStringLiteral("\"%1\"").arg(QLatin1String(table));
    return {QStringLiteral(R"(SELECT "pending", "updated_at_ms" FROM %1 WHERE "id" = ?)").arg(quotedTable),
            QStringLiteral(R"(INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT ("id") DO UPDATE SET %4)")
                .arg(quotedTable, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                     updates.join(QStringLiteral(", ")))};
}

const TableStatements &tagStatements() {
    // Built on the first call and then shared. A column added here also needs its value at the
    // same place in applyTag().
    static const TableStatements s =
        statementsFor("tags", {"id", "name", "color", "icon", "sort_order", "updated_at_ms", "deleted"});
    return s;
}

const TableStatements &expenseStatements() {
    static const TableStatements s =
        statementsFor("expenses", {"id", "title", "note", "amount_minor", "currency", "tag_id", "spent_on",
                                   "recurrence", "recurrence_until", "updated_at_ms", "deleted"});
    return s;
}

const TableStatements &wishlistStatements() {
    static const TableStatements s =
        statementsFor("wishlist_items", {"id", "title", "note", "amount_minor", "currency", "priority", "tag_id",
                                         "planned_on", "purchased", "updated_at_ms", "deleted"});
    return s;
}

// Binds the values of one row in column order.
class RowBinder {
public:
    // SQLite numbers parameters from 1, so the index starts at 0 and is raised before each bind.
    explicit RowBinder(SqlStatement &statement)
        : m_statement(statement) {}
    RowBinder &operator<<(const std::string &text) {
        m_statement.bindText(++m_index, qstr(text));
        return *this;
    }
    RowBinder &operator<<(const std::optional<std::string> &text) {
        if (text)
            return *this << *text;
        // A missing value still uses up its position; skipping it would shift every later value
        // into the wrong column.
        m_statement.bindNull(++m_index);
        return *this;
    }
    RowBinder &operator<<(int64_t number) {
        m_statement.bindInt64(++m_index, number);
        return *this;
    }
    // Flags are stored as 0 or 1. A string literal would also pick this overload, because a
    // pointer converts to bool before it converts to std::string.
    RowBinder &operator<<(bool flag) { return *this << int64_t(flag ? 1 : 0); }

private:
    SqlStatement &m_statement;
    int m_index = 0;
};

// Applies one received row when the conflict rule lets it in; `bind` supplies its columns in table order.
template <typename Row, typename Bind>
void applyRow(DbConnection &c, const TableStatements &statements, const Row &row, Bind bind) {
    // Stays empty when the table has no row with this id, which the conflict rule treats as a win
    // for the server.
    std::optional<LocalVersion> local;
    {
        SqlQuery lookup = c.prepare(statements.lookup);
        lookup->bindText(1, qstr(row.id));
        if (lookup->step())
            local = LocalVersion{lookup->boolean(0), lookup->int64(1)};
    }
    // A refused row leaves the local one wholly alone, its pending flag included, so the local
    // edit is still due to be sent.
    if (!remoteWins(row.updatedAtMs, local))
        return;
    SqlQuery upsert = c.prepare(statements.upsert);
    RowBinder binder(*upsert);
    bind(binder);
    upsert->step();
}

void applyTag(DbConnection &c, const wire::TagRow &r) {
    applyRow(c, tagStatements(), r, [&r](RowBinder &b) {
        // The deleted flag is a column like the others: a deletion arrives as an upsert that marks
        // the row and does not remove it.
        b << r.id << r.name << r.color << r.icon << r.sortOrder << r.updatedAtMs << r.deleted;
    });
}

void applyExpense(DbConnection &c, const wire::ExpenseRow &r) {
    applyRow(c, expenseStatements(), r, [&r](RowBinder &b) {
        b << r.id << r.title << r.note << r.amountMinor << r.currency << r.tagId << r.spentOn << r.recurrence
          << r.recurrenceUntil << r.updatedAtMs << r.deleted;
    });
}

void applyWishlist(DbConnection &c, const wire::WishlistRow &r) {
    applyRow(c, wishlistStatements(), r, [&r](RowBinder &b) {
        b << r.id << r.title << r.note << r.amountMinor << r.currency << r.priority << r.tagId << r.plannedOn
          << r.purchased << r.updatedAtMs << r.deleted;
    });
}

} // namespace

// Tags are written before the rows that carry a tag id. If an id occurs twice in a list, the later
// entry wins whatever its time, because the first has already cleared the pending flag.
void applyReceivedChanges(DbConnection &connection, const wire::Changes &changes) {
    for (const wire::TagRow &row : changes.tags)
        applyTag(connection, row);
    for (const wire::ExpenseRow &row : changes.expenses)
        applyExpense(connection, row);
    for (const wire::WishlistRow &row : changes.wishlist)
        applyWishlist(connection, row);
}

} // namespace braskfin
