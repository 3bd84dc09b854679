/*
 * Keeps one SQLite connection and turns its rows into records and back. The constructor opens the
 * file, checks it, copies and upgrades an older schema, and only then installs the hooks that note
 * which tables change. Queries with fixed SQL go through prepare() and row writes through
 * shapeOf() and prepareShaped(); both end in borrow(), which lends out cached statements.
 * Transaction groups writes and nests by savepoint. Tables touched by writes gather in m_touched
 * until takeCommittedTables() is called with no transaction open.
 */
#include "core/db/db_connection.h"

#include "core/db/database_error.h"
#include "core/db/schema.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

namespace braskfin {

namespace {

using Kind = DatabaseError::Kind;

// The order here is a contract with readTag(), readExpense() and readWishlistItem(), which fetch
// by position. Moving or adding a column means changing the list and its reader together.
const QString tagColumns =
    QStringLiteral(R"("id", "name", "color", "icon", "sort_order", "updated_at_ms", "deleted", "pending")");
const QString expenseColumns = QStringLiteral(R"("id", "title", "note", "amount_minor", "currency", "tag_id", )"
                                              R"("spent_on", "recurrence", "recurrence_until", "updated_at_ms", )"
                                              R"("deleted", "pending")");
const QString wishlistColumns = QStringLiteral(R"("id", "title", "note", "amount_minor", "currency", "priority", )"
                                               R"("tag_id", "planned_on", "purchased", "updated_at_ms", )"
                                               R"("deleted", "pending")");

Tag readTag(const SqlStatement &s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4), s.int64(5), s.boolean(6), s.boolean(7)};
}

// Positions 5 and 8 are "tag_id" and "recurrence_until", read as optional text because they may be
// NULL.
Expense readExpense(const SqlStatement &s) {
    return {s.text(0), s.text(1), s.text(2),         s.int64(3), s.text(4),     s.optionalText(5),
            s.text(6), s.text(7), s.optionalText(8), s.int64(9), s.boolean(10), s.boolean(11)};
}

WishlistItem readWishlistItem(const SqlStatement &s) {
    return {s.text(0),         s.text(1),         s.text(2),    s.int64(3), s.text(4),     s.int64(5),
            s.optionalText(6), s.optionalText(7), s.boolean(8), s.int64(9), s.boolean(10), s.boolean(11)};
}

// Parameters must be bound before this is called, since the first step() starts the query. No rows
// gives an empty list.
template <class T, class Read> QList<T> readAll(SqlQuery &q, Read read) {
    QList<T> out;
    while (q->step())
        out.append(read(*q));
    return out;
}

// SQLite's own message for a failed call on `db`, with the primary result code spelled out.
QString sqliteReason(sqlite3 *db, int rc) {
    // A null handle is possible when SQLite could not even allocate the connection, so the text
    // then comes from the result code alone.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    const QString code = QString::fromUtf8(sqlite3_errstr(rc));
    // A specific message keeps the general one behind it, as in "no such table: x (SQL logic
    // error)"; when both are equal the text is given once.
    return message.isEmpty() || message == code ? code : QStringLiteral("%1 (%2)").arg(message, code);
}

Kind kindOfOpenFailure(int rc) {
    // The connection reports extended result codes, whose low byte is the primary code. For
    // example 267 (SQLITE_CORRUPT_VTAB) & 0xff is 11, SQLITE_CORRUPT.
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return Kind::NotADatabase;
    case SQLITE_CORRUPT:
        return Kind::Damaged;
    default:
        return Kind::CannotOpen;
    }
}

// Creates an empty file readable and writable by its owner only; the umask can only take more away.
bool createOwnerOnlyFile(const QString &path, QString *error) {
    QFile file(path);
    // NewOnly makes the call fail when the file already exists, so existing content is never
    // truncated here. The permissions apply from the moment of creation, leaving no interval with
    // wider ones.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// One name serves every nesting depth, because SQLite resolves a savepoint name to the most recent
// savepoint that carries it.
const QString nestedSavepoint = QStringLiteral("braskfin_nested");

// Plain UTF-8 pointers allow a constexpr table; seedIfEmpty() converts them to QString when it
// inserts the rows.
struct DefaultTag {
    const char *id;
    const char *name;
    const char *color;
    const char *icon;
};

// Stored in Russian whatever the interface language; the ids are the same on every installation.
constexpr DefaultTag defaultTags[] = {
    {"7a000001-0000-4000-8000-000000000001", "Еда", "#F0B13F", "food"},
    {"7a000001-0000-4000-8000-000000000002", "Транспорт", "#419AED", "transport"},
    {"7a000001-0000-4000-8000-000000000003", "Дом", "#5AAE69", "home"},
    {"7a000001-0000-4000-8000-000000000004", "Развлечения", "#D977BF", "fun"},
    {"7a000001-0000-4000-8000-000000000005", "Здоровье", "#F5688A", "health"},
    {"7a000001-0000-4000-8000-000000000006", "Подписки", "#9585F4", "subs"},
};

} // namespace

DbConnection::DbConnection(const QString &path)
    : m_path(QFileInfo(path).absoluteFilePath()) {
    // A constructor that throws never gets its destructor run, so the cleanup is repeated here.
    // SQLite can hand back a handle even when opening fails, and that handle must be closed too.
    try {
        open();
    } catch (...) {
        m_statements.clear();
        m_shapedStatements.clear();
        sqlite3_close_v2(m_db);
        throw;
    }
}

DbConnection::~DbConnection() {
    // Cached statements go before the handle: sqlite3_close_v2 keeps a connection alive for as
    // long as unfinalized statements belong to it.
    m_statements.clear();
    m_shapedStatements.clear();
    sqlite3_close_v2(m_db);
}

void DbConnection::open() {
    // SQLite reads this global whenever it needs a temporary file; it must be set before the first connection.
    static std::once_flag tempDirectorySet;
    // The string comes from sqlite3_mprintf because SQLite expects this variable to hold memory
    // from its own allocator.
    std::call_once(tempDirectorySet,
                   [] { sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::tempPath().toUtf8().constData()); });

    // This must be read before the file is created below, as afterwards the path always exists. It
    // decides whether the integrity check and the permission repair run.
    const bool existed = QFileInfo::exists(m_path);
    if (!existed) {
        QString error;
        // If mkpath() fails, the second call is skipped and `error` stays empty, which is how the
        // throw below picks the message about the folder.
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()) || !createOwnerOnlyFile(m_path, &error))
            throw DatabaseError(Kind::CannotOpen, m_path,
                                error.isEmpty() ? QStringLiteral("the folder could not be created") : error);
    }

    // Without SQLITE_OPEN_CREATE, SQLite never creates the file itself, so a new one always has
    // the permissions set above. NOMUTEX leaves out the connection's lock, so two threads must not
    // use the connection at the same time.
    const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK)
        throw DatabaseError(kindOfOpenFailure(rc), m_path, sqliteReason(m_db, rc));

    validate(existed);

    // The file holds the account token: whatever an older version left, only its owner may read it.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // ReadUser and WriteUser describe the current user's access and are ignored here. Any other
    // extra bit, such as group read in mode 0644, causes the permissions to be reset.
    if (existed && (QFile::permissions(m_path) & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        QFile::setPermissions(m_path, ownerOnly);

    // FULL makes every commit reach the disk before it is reported: a completed write survives a killed process
    // and a power cut alike; with WAL that costs one sync of the log per commit.
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    // A lock held by another connection is waited for, up to 5000 ms, before a statement fails as
    // busy.
    exec(QStringLiteral("PRAGMA busy_timeout = 5000"));

    int version = 0;
    {
        // The inner scope gives the statement back before the backup and the upgrade start, so no
        // read is left open across them.
        SqlQuery q = prepare(QStringLiteral("PRAGMA user_version"));
        q->step();
        version = int(q->int64(0));
    }
    // Version 0 means that no schema has been created yet, so there is nothing to copy and
    // migrate() builds the tables from scratch. A file at the current version skips both steps.
    if (version > 0 && version < schema::currentVersion)
        backup(version);
    if (version < schema::currentVersion)
        migrate(version);

    // WAL only after any upgrade, so that a failed upgrade leaves the file exactly as it was.
    // Readers never block the single writer, and a commit appends to the log instead of rewriting pages.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));

    // Installed last, so rows written by an upgrade are not reported as changes. SQLite keeps the
    // raw `this` pointer, which stays valid because the class cannot be copied or moved.
    sqlite3_update_hook(m_db, &DbConnection::onUpdate, this);
    sqlite3_rollback_hook(m_db, &DbConnection::onRollback, this);
}

// Only reads: nothing reaches the file until it is known to be a sound database of a version we understand.
void DbConnection::validate(bool existed) {
    // Opening does not read the file yet, so a file that is no database first shows itself in this
    // query. A result without a row counts as a failure too, since rc then stays SQLITE_DONE.
    auto readInt = [this](const char *sql, int *out) {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                *out = sqlite3_column_int(stmt, 0);
                rc = SQLITE_OK;
            }
        }
        // The message is fetched before sqlite3_finalize because later calls on the connection may
        // replace it. Finalizing comes before the throw so that the statement does not leak.
        const QString reason = rc == SQLITE_OK ? QString() : sqliteReason(m_db, rc);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            throw DatabaseError(kindOfOpenFailure(rc), m_path, reason);
    };

    int version = 0;
    readInt("PRAGMA user_version", &version);
    if (version > schema::currentVersion)
        throw DatabaseError(Kind::NewerVersion, m_path,
                            QStringLiteral("it was written by a newer version of the program (schema version %1, "
                                           "this version knows up to %2)")
                                .arg(version)
                                .arg(schema::currentVersion));
    // A file created a moment ago is empty, so there is no content to check.
    if (!existed)
        return;

    sqlite3_stmt *stmt = nullptr;
    // The argument 1 stops the check at the first problem. A sound file gives the single row "ok";
    // otherwise the row describes the problem.
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    QString verdict;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            // The text is copied at once, as SQLite's pointer dies with the statement.
            verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            rc = SQLITE_OK;
        }
    }
    const QString reason = rc == SQLITE_OK ? QString() : sqliteReason(m_db, rc);
    sqlite3_finalize(stmt);
    // The version has already been read from this file, so a "not a database" result at this point
    // is reported as Damaged. Only failures that say nothing about the content, such as a lock,
    // stay CannotOpen.
    if (rc != SQLITE_OK)
        throw DatabaseError(kindOfOpenFailure(rc) == Kind::CannotOpen ? Kind::CannotOpen : Kind::Damaged, m_path,
                            reason);
    if (verdict != QLatin1String("ok"))
        throw DatabaseError(Kind::Damaged, m_path, QStringLiteral("the integrity check failed: %1").arg(verdict));
}

// A page-level copy through SQLite, so changes still in a write-ahead log are part of the backup.
void DbConnection::backup(int version) {
    const QString target = m_path + QStringLiteral(".v%1.bak").arg(version);
    // Always throws, so nothing after a call to it runs. It removes the partial copy first, and
    // its callers close the copy's handle before calling it.
    auto fail = [&](const QString &why) {
        QFile::remove(target);
        throw DatabaseError(Kind::CannotOpen, m_path,
                            QStringLiteral("could not copy the file to %1 before upgrading it: %2").arg(target, why));
    };

    QString error;
    // A copy left by an earlier attempt has to go, because createOwnerOnlyFile() refuses an
    // existing file.
    QFile::remove(target);
    if (!createOwnerOnlyFile(target, &error))
        fail(error);

    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(target.toUtf8().constData(), &copy, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *job = sqlite3_backup_init(copy, "main", m_db, "main");
        if (job) {
            // A page count of -1 copies the whole database in one step. Success is SQLITE_DONE
            // rather than SQLITE_OK, hence the translation two lines below.
            rc = sqlite3_backup_step(job, -1);
            sqlite3_backup_finish(job);
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        } else {
            // When sqlite3_backup_init fails it returns null and leaves the error on the
            // destination connection, not on m_db.
            rc = sqlite3_errcode(copy);
        }
    }
    // Has to be read before the close, which ends the handle that holds the message.
    error = rc == SQLITE_OK ? QString() : sqliteReason(copy, rc);
    const int closed = sqlite3_close(copy);
    if (rc != SQLITE_OK)
        fail(error);
    if (closed != SQLITE_OK)
        fail(QString::fromUtf8(sqlite3_errstr(closed)));
}

void DbConnection::migrate(int version) {
    const QStringList steps = version == 0 ? schema::createStatements() : schema::upgradeStatements(version);
    try {
        // The tables and the version number change in one transaction. When a step throws, `tx` is
        // destroyed and rolls back before the catch block rewords the error.
        Transaction tx(*this);
        for (const QString &step : steps)
            exec(step);
        exec(QStringLiteral("PRAGMA user_version = %1").arg(schema::currentVersion));
        tx.commit();
    } catch (const DatabaseError &e) {
        throw DatabaseError(
            Kind::CannotOpen, m_path,
            version == 0
                ? QStringLiteral("could not create the tables: %1").arg(e.reason())
                : QStringLiteral("could not upgrade it from schema version %1: %2").arg(version).arg(e.reason()));
    }
}

SqlQuery DbConnection::prepare(const QString &sql) {
    // The full SQL text is the key, so callers should bind changing values rather than write them
    // into the SQL; otherwise each value would add an entry that stays until the connection
    // closes.
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, CachedStatement{std::make_unique<SqlStatement>(m_db, sql, true), false}).first;
    return borrow(it->second);
}

// A statement still in use further up the stack gets a fresh copy rather than being reset under its reader.
SqlQuery DbConnection::borrow(CachedStatement &cached) {
    if (cached.inUse)
        return SqlQuery(nullptr, std::make_unique<SqlStatement>(
                                     m_db, QString::fromUtf8(sqlite3_sql(cached.statement->handle())), false));
    cached.inUse = true;
    SqlQuery q(cached.statement.get(), nullptr);
    // The query points into the map's element. std::unordered_map keeps elements in place when it
    // grows, and entries are only dropped when the connection ends, so a query must not outlive
    // the connection.
    q.m_inUse = &cached.inUse;
    return q;
}

void DbConnection::exec(const QString &sql) {
    SqlStatement statement(m_db, sql, false);
    while (statement.step()) {
    }
}

bool DbConnection::inTransaction() const {
    // SQLite leaves autocommit mode for BEGIN and for an outermost SAVEPOINT alike. Asking it
    // directly also covers a transaction that it rolled back by itself after an error.
    return sqlite3_get_autocommit(m_db) == 0;
}

QList<Tag> DbConnection::tags() {
    SqlQuery q = prepare(
        QStringLiteral(R"(SELECT %1 FROM "tags" WHERE "deleted" = 0 ORDER BY "sort_order" ASC)").arg(tagColumns));
    return readAll<Tag>(q, readTag);
}

QList<Expense> DbConnection::expensesBetween(const QString &fromDay, const QString &toDay) {
    // Both ends are included. The days are compared as text, so they need a form whose text order
    // is date order: "2024-03-09" sorts before "2024-03-10".
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "deleted" = 0 )"
                                        R"(AND "spent_on" >= ?1 AND "spent_on" <= ?2 )"
                                        R"(ORDER BY "spent_on" DESC, "updated_at_ms" DESC)")
                             .arg(expenseColumns));
    q->bindText(1, fromDay);
    q->bindText(2, toDay);
    return readAll<Expense>(q, readExpense);
}

QList<Expense> DbConnection::recurring() {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "deleted" = 0 AND "recurrence" <> 'none')")
                             .arg(expenseColumns));
    return readAll<Expense>(q, readExpense);
}

QList<WishlistItem> DbConnection::wishlist() {
    // Items not yet purchased come first (0 before 1), then lower priority numbers, then the
    // latest change.
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "wishlist_items" WHERE "deleted" = 0 )"
                                        R"(ORDER BY "purchased" ASC, "priority" ASC, "updated_at_ms" DESC)")
                             .arg(wishlistColumns));
    return readAll<WishlistItem>(q, readWishlistItem);
}

QList<Expense> DbConnection::recentExpenses() {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "deleted" = 0 AND "recurrence" = 'none' )"
                                        R"(ORDER BY "updated_at_ms" DESC LIMIT 300)")
                             .arg(expenseColumns));
    return readAll<Expense>(q, readExpense);
}

QList<Expense> DbConnection::allExpenses() {
    SqlQuery q = prepare(
        QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "deleted" = 0 ORDER BY "spent_on" ASC)").arg(expenseColumns));
    return readAll<Expense>(q, readExpense);
}

// The ids travel as one JSON array parameter, so a list of any length is one bound value.
QList<Expense> DbConnection::expensesByIds(const QStringList &ids) {
    // With no ids the answer is known, so no query is run.
    if (ids.isEmpty())
        return {};
    // Soft-deleted rows are included and no order is promised. A repeated id still gives its row
    // once, and an unknown id gives none.
    SqlQuery q =
        prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "id" IN (SELECT "value" FROM json_each(?1)))")
                    .arg(expenseColumns));
    q->bindText(1, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    return readAll<Expense>(q, readExpense);
}

QList<Tag> DbConnection::pendingTags() {
    // Soft-deleted rows are not filtered out: softDelete() sets "pending", and this is how a
    // deletion is found again. The same holds for the two queries below.
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "tags" WHERE "pending" = 1)").arg(tagColumns));
    return readAll<Tag>(q, readTag);
}

QList<Expense> DbConnection::pendingExpenses() {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "pending" = 1)").arg(expenseColumns));
    return readAll<Expense>(q, readExpense);
}

QList<WishlistItem> DbConnection::pendingWishlist() {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "wishlist_items" WHERE "pending" = 1)").arg(wishlistColumns));
    return readAll<WishlistItem>(q, readWishlistItem);
}

std::optional<Tag> DbConnection::findTag(const QString &id) {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "tags" WHERE "id" = ?1)").arg(tagColumns));
    q->bindText(1, id);
    return q->step() ? std::optional(readTag(*q)) : std::nullopt;
}

std::optional<Expense> DbConnection::findExpense(const QString &id) {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "expenses" WHERE "id" = ?1)").arg(expenseColumns));
    q->bindText(1, id);
    return q->step() ? std::optional(readExpense(*q)) : std::nullopt;
}

std::optional<WishlistItem> DbConnection::findWishlistItem(const QString &id) {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT %1 FROM "wishlist_items" WHERE "id" = ?1)").arg(wishlistColumns));
    q->bindText(1, id);
    return q->step() ? std::optional(readWishlistItem(*q)) : std::nullopt;
}

void DbConnection::upsert(const TagsCompanion &row) {
    // RowShape stores pointers into the temporary that toColumns() returns; it lives until this
    // whole call has finished, which is long enough for binding.
    upsertInto("tags", row.toColumns());
}
void DbConnection::upsert(const ExpensesCompanion &row) {
    upsertInto("expenses", row.toColumns());
}
void DbConnection::upsert(const WishlistItemsCompanion &row) {
    upsertInto("wishlist_items", row.toColumns());
}

namespace {

// Quotes inside the name are not escaped, so only names from the schema may be passed in.
QString quoted(QLatin1String name) {
    return u'"' + name + u'"';
}

ValidationError missingError(const QString &path, const schema::TableDef &table, const schema::ColumnDef &column) {
    return ValidationError(path, QString::fromLatin1(table.name), QString::fromLatin1(column.name),
                           QString::fromLatin1(column.field), QStringLiteral("is required for a new row"));
}

} // namespace

// Column names only ever come from the schema, never from a caller's text: each given column is looked up in the
// table's definition, and the SQL is generated from the definition in its own column order.
DbConnection::RowShape DbConnection::shapeOf(QAnyStringView tableName, const ColumnValues &columns) const {
    // The shape points at the values inside `columns` and does not copy them, so `columns` must
    // outlive every use of the shape.
    RowShape shape;
    const auto all = schema::tables();
    for (size_t i = 0; i < all.size(); ++i) {
        if (QAnyStringView::compare(tableName, QLatin1String(all[i].name)) == 0) {
            shape.table = &all[i];
            shape.tableIndex = int(i);
        }
    }
    Q_ASSERT(shape.table);
    const schema::TableDef &table = *shape.table;
    // Companions list their columns in table order, so the search starts after the previous column's place.
    size_t next = 0;
    for (const auto &[name, value] : columns) {
        const size_t count = table.columns.size();
        size_t index = count;
        // The search wraps around, so a column given out of order is still found, only more
        // slowly. With 8 columns and next = 6, the places tried are 6, 7, 0, 1 and so on.
        for (size_t step = 0; step < count; ++step) {
            const size_t candidate = (next + step) % count;
            if (name == QLatin1String(table.columns[candidate].name)) {
                index = candidate;
                break;
            }
        }
        next = index + 1;
        if (index == count)
            throw DatabaseError(Kind::Statement, m_path,
                                QStringLiteral("%1 has no column %2").arg(QLatin1String(table.name), name));
        const schema::ColumnDef &c = table.columns[index];
        // An invalid QVariant stands for NULL. Refusing it here lets the error name the field
        // before any SQL runs.
        if (c.notNull && !value.isValid())
            throw ValidationError(m_path, QString::fromLatin1(table.name), QString::fromLatin1(c.name),
                                  QString::fromLatin1(c.field), QStringLiteral("must not be NULL"));
        // A column given twice keeps its last value, and the mask does not change. `values` has 16
        // places, so a table may not have more columns than that.
        shape.values[index] = &value;
        // One bit per column index: columns 0 and 2 give mask 5. The values play no part, so rows
        // with the same columns share one statement.
        shape.mask |= 1u << index;
    }
    // Only noted, not thrown, because upsertInto() can still update an existing row without the
    // missing column.
    for (size_t i = 0; i < table.columns.size() && !shape.missing; ++i) {
        if (table.columns[i].required() && !shape.values[i])
            shape.missing = &table.columns[i];
    }
    return shape;
}

// The generated SQL for one shape of row, built once per table, kind of statement and set of present columns.
SqlQuery DbConnection::prepareShaped(const RowShape &shape, ShapedStatement kind) {
    // The mask fills the low 32 bits, the table index starts at bit 32 and the kind at bit 40, so
    // the index must stay below 256. Update (2) on table 1 with mask 5 gives 0x20100000005.
    const quint64 key = (quint64(kind) << 40) | (quint64(shape.tableIndex) << 32) | shape.mask;
    auto it = m_shapedStatements.find(key);
    if (it == m_shapedStatements.end()) {
        const QString sql = shapedSql(shape, kind);
        it = m_shapedStatements.emplace(key, CachedStatement{std::make_unique<SqlStatement>(m_db, sql, true), false})
                 .first;
    }
    return borrow(it->second);
}

QString DbConnection::shapedSql(const RowShape &shape, ShapedStatement kind) const {

    const schema::TableDef &table = *shape.table;
    const QString tableSql = quoted(QLatin1String(table.name));
    const QString keySql = quoted(QLatin1String(table.columns.front().name));
    // The markers follow column order, and the callers must bind in that same order. For a table t
    // with columns k, a, b of which k and b are present, Insert gives ("k", "b") VALUES (?, ?),
    // and Update gives SET "b" = ? WHERE "k" = ?, with the key last.
    QStringList names, marks, excluded, sets;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!shape.values[i])
            continue;
        const QString name = quoted(QLatin1String(table.columns[i].name));
        names << name;
        marks << QStringLiteral("?");
        // Column 0 is the key that finds the row, so it is never among the columns to be changed.
        if (i != 0) {
            excluded << QStringLiteral("%1 = excluded.%1").arg(name);
            sets << name + QStringLiteral(" = ?");
        }
    }
    QString sql;
    switch (kind) {
    case ShapedStatement::Insert:
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tableSql, names.join(u", "), marks.join(u", "));
        break;
    case ShapedStatement::Upsert:
        // "excluded" is SQLite's name for the row that could not be inserted, so the new values
        // need no second binding. With only the key present there is nothing to set, and DO
        // NOTHING keeps the SQL valid.
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) %5")
                  .arg(tableSql, names.join(u", "), marks.join(u", "), keySql,
                       excluded.isEmpty() ? QStringLiteral("DO NOTHING")
                                          : QStringLiteral("DO UPDATE SET ") + excluded.join(u", "));
        break;
    // Needs at least one column besides the key, or SET would be empty; upsertInto() handles the
    // key-only case before it gets here.
    case ShapedStatement::Update:
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(tableSql, sets.join(u", "), keySql);
        break;
    case ShapedStatement::Exists:
        sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(tableSql, keySql);
        break;
    }
    return sql;
}

void DbConnection::insert(const QString &tableName, const ColumnValues &columns) {
    const RowShape shape = shapeOf(tableName, columns);
    if (shape.missing)
        throw missingError(m_path, *shape.table, *shape.missing);
    SqlQuery q = prepareShaped(shape, ShapedStatement::Insert);
    int index = 1;
    // Only present values advance the parameter number: values at columns 0, 2 and 5 become
    // parameters 1, 2 and 3.
    for (const QVariant *value : shape.values) {
        if (value)
            q->bind(index++, *value);
    }
    q->step();
}

// With every required column at hand this is one INSERT ... ON CONFLICT DO UPDATE. Without them the row can only
// be updated (SQLite checks NOT NULL before it looks for a conflict), so it is an UPDATE that must find its row.
void DbConnection::upsertInto(const char *tableName, const ColumnValues &columns) {
    const RowShape shape = shapeOf(QLatin1String(tableName), columns);
    const schema::TableDef &table = *shape.table;
    if (!shape.missing) {
        SqlQuery q = prepareShaped(shape, ShapedStatement::Upsert);
        int index = 1;
        for (const QVariant *value : shape.values) {
            if (value)
                q->bind(index++, *value);
        }
        q->step();
        return;
    }
    // Without the key there is no row to look for, so the error names the key column even if other
    // columns are missing too.
    const QVariant *key = shape.values[0];
    if (!key)
        throw missingError(m_path, table, table.columns.front());

    // Mask 1 means that only the key was given. An existing row then needs no change, while an
    // unknown id would be a new row without its required columns.
    if (shape.mask == 1u) {
        SqlQuery q = prepareShaped(shape, ShapedStatement::Exists);
        q->bind(1, *key);
        if (!q->step())
            throw missingError(m_path, table, *shape.missing);
        return;
    }
    SqlQuery q = prepareShaped(shape, ShapedStatement::Update);
    int index = 1;
    // Starts after the key, which the Update statement expects last: columns 0, 2 and 5 are bound
    // as 2, 5, then 0.
    for (size_t i = 1; i < shape.values.size(); ++i) {
        if (shape.values[i])
            q->bind(index++, *shape.values[i]);
    }
    q->bind(index, *key);
    q->step();
    // SQLite counts every row the WHERE matched, even if its values stay the same, so zero means
    // the id does not exist. The row would have to be new, which is why the missing column is
    // reported.
    if (sqlite3_changes(m_db) == 0)
        throw missingError(m_path, table, *shape.missing);
}

void DbConnection::softDelete(const QString &tableName, const QString &id, qint64 nowMs) {
    const schema::TableDef &table = schema::table(tableName);
    // The row stays in the table with its other columns intact; the list queries hide it, while
    // the find and pending queries still return it.
    SqlQuery q =
        prepare(QStringLiteral(R"(UPDATE %1 SET "updated_at_ms" = ?1, "deleted" = 1, "pending" = 1 WHERE "id" = ?2)")
                    .arg(quoted(QLatin1String(table.name))));
    q->bindInt64(1, nowMs);
    q->bindText(2, id);
    q->step();
}

std::optional<QString> DbConnection::getValue(const QString &key) {
    SqlQuery q = prepare(QStringLiteral(R"(SELECT "value" FROM "key_values" WHERE "key" = ?1)"));
    q->bindText(1, key);
    return q->step() ? std::optional(q->text(0)) : std::nullopt;
}

void DbConnection::setValue(const QString &key, const QString &value) {
    SqlQuery q = prepare(QStringLiteral(R"(INSERT INTO "key_values" ("key", "value") VALUES (?1, ?2) )"
                                        R"(ON CONFLICT("key") DO UPDATE SET "value" = excluded."value")"));
    q->bindText(1, key);
    q->bindText(2, value);
    q->step();
}

void DbConnection::deleteValue(const QString &key) {
    SqlQuery q = prepare(QStringLiteral(R"(DELETE FROM "key_values" WHERE "key" = ?1)"));
    q->bindText(1, key);
    q->step();
}

void DbConnection::seedIfEmpty(qint64 nowMs) {
    // The count and the inserts share one transaction, so no other connection can add tags between
    // them, and a failed insert leaves no partial set.
    Transaction tx(*this);
    qint64 count = 0;
    {
        // Soft-deleted tags count as well, so deleting every tag does not bring the defaults back.
        SqlQuery q = prepare(QStringLiteral(R"(SELECT COUNT(*) FROM "tags")"));
        q->step();
        count = q->int64(0);
    }
    // Leaving without commit() rolls back a transaction that has written nothing.
    if (count != 0)
        return;
    qint64 sortOrder = 0;
    for (const DefaultTag &t : defaultTags) {
        // The sort order follows the array, from 0 for the first tag to 5 for the last.
        insert(QStringLiteral("tags"), TagsCompanion{.id = QString::fromUtf8(t.id),
                                                     .name = QString::fromUtf8(t.name),
                                                     .color = QString::fromUtf8(t.color),
                                                     .icon = QString::fromUtf8(t.icon),
                                                     .sortOrder = sortOrder++,
                                                     .updatedAtMs = nowMs}
                                           .toColumns());
    }
    tx.commit();
}

QSet<QString> DbConnection::takeCommittedTables() {
    // While a transaction is open the set is kept, not lost; a later call returns it once the
    // outermost commit is done.
    if (m_touched.isEmpty() || inTransaction())
        return {};
    ++m_commitSeq;
    // Must be emptied together with m_touched. Otherwise the next write to the same table would
    // take the shortcut in onUpdate() and never be recorded.
    m_lastTouched.clear();
    return std::exchange(m_touched, {});
}

// SQLite calls this for each changed row while the statement is still running, so it only notes
// the name and must not use the connection.
void DbConnection::onUpdate(void *self, int, const char *, const char *table, long long) {
    auto *c = static_cast<DbConnection *>(self);
    // Rows of a batch mostly hit the table of the row before, so that one is checked first.
    if (c->m_lastTouched == table)
        return;
    c->m_lastTouched = table;
    const QLatin1String name(table);
    // Comparing against the Latin-1 view first avoids building a QString for a table that is
    // already in the set.
    for (const QString &known : std::as_const(c->m_touched)) {
        if (known == name)
            return;
    }
    c->m_touched.insert(QString(name));
}

// Called when the whole transaction is rolled back. Going back to a savepoint does not trigger it,
// so tables touched there stay in the set and may be reported without a lasting change.
void DbConnection::onRollback(void *self) {
    auto *c = static_cast<DbConnection *>(self);
    c->m_touched.clear();
    c->m_lastTouched.clear();
}

Transaction::Transaction(DbConnection &connection)
    : m_connection(connection) {
    if (connection.inTransaction()) {
        m_savepoint = nestedSavepoint;
        connection.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
        // halfway through the work.
        connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
}

Transaction::~Transaction() {
    if (m_done)
        return;
    // Results are ignored and the raw API is used because a destructor must not throw, and SQLite
    // may already have rolled back on its own.
    sqlite3 *db = m_connection.handle();
    if (m_savepoint.isEmpty()) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray name = m_savepoint.toUtf8();
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it
        // removes it, so the outer transaction can go on.
        sqlite3_exec(db, ("ROLLBACK TO " + name).constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("RELEASE " + name).constData(), nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    // Releasing a nested savepoint only hands its changes to the enclosing transaction, which can
    // still undo them.
    m_connection.exec(m_savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + m_savepoint);
    // Set only after the statement succeeded: if COMMIT throws, the destructor still rolls back.
    m_done = true;
}

} // namespace braskfin
