#pragma once

#include "core/db/records.h"
#include "core/db/schema.h"
#include "core/db/sql_statement.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;

namespace braskfin {

// The one SQLite connection of the store, used only on the store's worker thread.
//
// AppDatabase runs every job on it in order; jobs given to AppDatabase::run() and AppDatabase::transaction()
// receive it and may call anything here. Everything is synchronous and throws DatabaseError on failure.
//
// Opening validates the file before anything is written: a file that is not a database, is damaged, or
// carries a newer user_version is refused with a DatabaseError naming the file and the reason, and left as it
// was. A file at version 1 or 2 is first copied to "<file>.v1.bak" / "<file>.v2.bak", then upgraded in one
// transaction.
class DbConnection {
public:
    // Opens (creating the file owner-only when missing), validates and brings the schema to the current version.
    explicit DbConnection(const QString &path);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    const QString &filePath() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // A statement for this SQL, prepared once and reused; reset again when the returned query goes away.
    SqlQuery prepare(const QString &sql);
    // Runs SQL without parameters and without result rows (pragmas, transaction control).
    void exec(const QString &sql);
    bool inTransaction() const;

    // Watched queries and one-shot queries, with the filters and orders the rest of the program relies on.
    QList<Tag> tags();
    QList<Expense> expensesBetween(const QString &fromDay, const QString &toDay);
    QList<Expense> recurring();
    QList<WishlistItem> wishlist();
    QList<Expense> recentExpenses();
    QList<Expense> allExpenses();
    QList<Expense> expensesByIds(const QStringList &ids);
    QList<Tag> pendingTags();
    QList<Expense> pendingExpenses();
    QList<WishlistItem> pendingWishlist();

    // One row by id whether soft-deleted or not (for the sync apply step).
    std::optional<Tag> findTag(const QString &id);
    std::optional<Expense> findExpense(const QString &id);
    std::optional<WishlistItem> findWishlistItem(const QString &id);

    // Insert, or update every present column of the row with that id, exactly as given: no stamping.
    // A new row must carry every required column (ValidationError otherwise, nothing written).
    void upsert(const TagsCompanion &row);
    void upsert(const ExpensesCompanion &row);
    void upsert(const WishlistItemsCompanion &row);
    // The whole record written as it is, `updatedAtMs` and `pending` included (for the sync apply step).
    void writeRow(const Tag &row) { upsert(toCompanion(row)); }
    void writeRow(const Expense &row) { upsert(toCompanion(row)); }
    void writeRow(const WishlistItem &row) { upsert(toCompanion(row)); }
    // A plain insert of the present columns; fails on an existing id.
    void insert(const QString &table, const ColumnValues &columns);

    // Stamps `updatedAtMs` with `nowMs` and sets deleted and pending; an unknown id changes nothing.
    void softDelete(const QString &table, const QString &id, qint64 nowMs);

    std::optional<QString> getValue(const QString &key);
    void setValue(const QString &key, const QString &value);
    void deleteValue(const QString &key);

    // Inserts the six default tags, all with one change time, when the tags table never held a row.
    void seedIfEmpty(qint64 nowMs);

    // The tables written since the last call, once no transaction is open any more; empty otherwise.
    // Each non-empty result advances commitSeq().
    QSet<QString> takeCommittedTables();
    // How many commits with changes this connection has reported so far.
    quint64 commitSeq() const { return m_commitSeq; }

private:
    void open();
    void validate(bool existed);
    void backup(int version);
    void migrate(int version);
    struct CachedStatement {
        std::unique_ptr<SqlStatement> statement;
        bool inUse = false;
    };
    SqlQuery borrow(CachedStatement &cached);
    struct RowShape {
        const schema::TableDef *table = nullptr;
        int tableIndex = 0;
        std::array<const QVariant *, 16> values{}; // by column index; null when absent
        quint32 mask = 0;
        const schema::ColumnDef *missing = nullptr; // the first required column not given
    };
    enum class ShapedStatement { Insert, Upsert, Update, Exists };
    RowShape shapeOf(QAnyStringView table, const ColumnValues &columns) const;
    QString shapedSql(const RowShape &shape, ShapedStatement kind) const;
    SqlQuery prepareShaped(const RowShape &shape, ShapedStatement kind);
    void upsertInto(const char *table, const ColumnValues &columns);

    static void onUpdate(void *self, int op, const char *db, const char *table, long long rowid);
    static void onRollback(void *self);

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::unordered_map<QString, CachedStatement> m_statements;
    std::unordered_map<quint64, CachedStatement> m_shapedStatements;
    QSet<QString> m_touched;
    QByteArray m_lastTouched;
    quint64 m_commitSeq = 0;
};

// One transaction on the connection: BEGIN IMMEDIATE, or a savepoint when one is already open.
// Rolls back on destruction unless commit() was called, so an exception undoes everything.
class Transaction {
public:
    explicit Transaction(DbConnection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    DbConnection &m_connection;
    QString m_savepoint;
    bool m_done = false;
};

} // namespace braskfin
