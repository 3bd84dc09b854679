#include "core/sync/sync_engine.h"

#include "core/db/app_database.h"
#include "core/sync/api_client.h"
#include "wire/sync_envelope.h"

#include <QRegularExpression>

#include <memory>

namespace braskfin {

namespace {

std::string str(const QString &text) {
    return text.toStdString();
}
QString qstr(const std::string &text) {
    return QString::fromStdString(text);
}
std::optional<std::string> str(const std::optional<QString> &text) {
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

wire::TagRow tagToJson(const Tag &t) {
    return {.id = str(t.id),
            .name = str(t.name),
            .color = str(t.color),
            .icon = str(t.icon),
            .sortOrder = t.sortOrder,
            .updatedAtMs = t.updatedAtMs,
            .deleted = t.deleted};
}

wire::ExpenseRow expenseToJson(const Expense &e) {
    return {.id = str(e.id),
            .title = str(e.title),
            .note = str(e.note),
            .amountMinor = e.amountMinor,
            .currency = str(e.currency),
            .tagId = str(e.tagId),
            .spentOn = str(e.spentOn),
            .recurrence = str(e.recurrence),
            .recurrenceUntil = str(e.recurrenceUntil),
            .updatedAtMs = e.updatedAtMs,
            .deleted = e.deleted};
}

wire::WishlistRow wishlistToJson(const WishlistItem &w) {
    return {.id = str(w.id),
            .title = str(w.title),
            .note = str(w.note),
            .amountMinor = w.amountMinor,
            .currency = str(w.currency),
            .priority = w.priority,
            .tagId = str(w.tagId),
            .plannedOn = str(w.plannedOn),
            .purchased = w.purchased,
            .updatedAtMs = w.updatedAtMs,
            .deleted = w.deleted};
}

struct LocalVersion {
    bool pending;
    qint64 updatedAtMs;
};

// Last writer wins, except that an unsent local edit newer than the server's version survives; a tie goes to the
// server, so an echoed row clears its pending flag.
bool remoteWins(qint64 remoteTime, std::optional<LocalVersion> local) {
    if (!local || !local->pending)
        return true;
    return local->updatedAtMs <= remoteTime;
}

// The apply step writes thousands of rows in one transaction, so it uses one prepared lookup and one prepared
// upsert per table rather than the general partial-row writer.
struct TableStatements {
    QString lookup;
    QString upsert;
};

TableStatements statementsFor(const char *table, std::initializer_list<const char *> columns) {
    QStringList names, marks, updates;
    for (const char *column : columns) {
        const QString name = QStringLiteral("\"%1\"").arg(QLatin1String(column));
        names << name;
        marks << QStringLiteral("?");
        if (qstrcmp(column, "id") != 0)
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
    }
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
    explicit RowBinder(SqlStatement &statement)
        : m_statement(statement) {}
    RowBinder &operator<<(const std::string &text) {
        m_statement.bindText(++m_index, qstr(text));
        return *this;
    }
    RowBinder &operator<<(const std::optional<std::string> &text) {
        if (text)
            return *this << *text;
        m_statement.bindNull(++m_index);
        return *this;
    }
    RowBinder &operator<<(int64_t number) {
        m_statement.bindInt64(++m_index, number);
        return *this;
    }
    RowBinder &operator<<(bool flag) { return *this << int64_t(flag ? 1 : 0); }

private:
    SqlStatement &m_statement;
    int m_index = 0;
};

// Applies one received row when the conflict rule lets it in; `bind` supplies its columns in table order.
template <typename Row, typename Bind>
void applyRow(DbConnection &c, const TableStatements &statements, const Row &row, Bind bind) {
    std::optional<LocalVersion> local;
    {
        SqlQuery lookup = c.prepare(statements.lookup);
        lookup->bindText(1, qstr(row.id));
        if (lookup->step())
            local = LocalVersion{lookup->boolean(0), lookup->int64(1)};
    }
    if (!remoteWins(row.updatedAtMs, local))
        return;
    SqlQuery upsert = c.prepare(statements.upsert);
    RowBinder binder(*upsert);
    bind(binder);
    upsert->step();
}

void applyTag(DbConnection &c, const wire::TagRow &r) {
    applyRow(c, tagStatements(), r, [&r](RowBinder &b) {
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

qint64 parseCursor(const std::optional<QString> &stored) {
    if (!stored)
        return 0;
    bool ok = false;
    const qint64 cursor = stored->toLongLong(&ok, 10);
    return ok ? cursor : 0;
}

} // namespace

QString SyncEngine::defaultServerUrl() {
    return QStringLiteral(BRASKFIN_DEFAULT_SERVER);
}

SyncEngine::SyncEngine(AppDatabase &db)
    : m_db(db) {}

QCoro::Task<QString> SyncEngine::serverUrl() {
    const std::optional<QString> override = co_await m_db.getValue(QString::fromLatin1(ServerOverrideKey));
    co_return (override && !override->isEmpty()) ? *override : defaultServerUrl();
}

QCoro::Task<bool> SyncEngine::isConfigured() {
    const std::optional<QString> token = co_await m_db.getValue(QString::fromLatin1(TokenKey));
    co_return token && !token->isEmpty();
}

QCoro::Task<std::optional<QString>> SyncEngine::email() {
    co_return co_await m_db.getValue(QString::fromLatin1(EmailKey));
}

QCoro::Task<void> SyncEngine::requestCode(QString email) {
    ApiClient client(co_await serverUrl());
    co_await client.requestCode(email);
}

QCoro::Task<bool> SyncEngine::verifyCode(QString email, QString code) {
    const QString server = co_await serverUrl();
    ApiClient client(server);
    const VerifyResult result = co_await client.verifyCode(email, code);
    co_await m_db.setValue(QString::fromLatin1(ServerUrlKey), server);
    co_await m_db.setValue(QString::fromLatin1(TokenKey), result.token);
    co_await m_db.setValue(QString::fromLatin1(EmailKey), email.trimmed().toLower());
    co_await m_db.setValue(QString::fromLatin1(CursorKey), QStringLiteral("0"));
    co_return result.created;
}

QCoro::Task<void> SyncEngine::logout() {
    co_await m_db.deleteValue(QString::fromLatin1(TokenKey));
    co_await m_db.deleteValue(QString::fromLatin1(EmailKey));
    co_await m_db.deleteValue(QString::fromLatin1(CursorKey));
}

QCoro::Task<void> SyncEngine::setServerOverride(QString text) {
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    const QString address = text.trimmed().remove(trailingSlashes);
    if (address.isEmpty())
        co_await m_db.deleteValue(QString::fromLatin1(ServerOverrideKey));
    else
        co_await m_db.setValue(QString::fromLatin1(ServerOverrideKey), address);
}

QCoro::Task<void> SyncEngine::syncNow() {
    const std::optional<QString> token = co_await m_db.getValue(QString::fromLatin1(TokenKey));
    const std::optional<QString> server = co_await m_db.getValue(QString::fromLatin1(ServerUrlKey));
    if (!token || token->isEmpty() || !server || server->isEmpty())
        co_return;
    qint64 cursor = parseCursor(co_await m_db.getValue(QString::fromLatin1(CursorKey)));
    ApiClient client(*server, *token);

    for (int exchange = 0; exchange < MaxExchangesPerSync; ++exchange) {
        const QList<Tag> tags = co_await m_db.pendingTags();
        const QList<Expense> expenses = co_await m_db.pendingExpenses();
        const QList<WishlistItem> wishlist = co_await m_db.pendingWishlist();
        wire::Changes outgoing;
        for (const Tag &tag : tags)
            outgoing.tags.push_back(tagToJson(tag));
        for (const Expense &expense : expenses)
            outgoing.expenses.push_back(expenseToJson(expense));
        for (const WishlistItem &item : wishlist)
            outgoing.wishlist.push_back(wishlistToJson(item));

        nlohmann::ordered_json changes = wire::toJson(outgoing);
        const nlohmann::ordered_json body = co_await client.sync(cursor, std::move(changes));
        // Every received row is read before anything is written, so a bad row anywhere leaves the store untouched.
        auto incoming = std::make_shared<const wire::SyncResponse>(wire::parseSyncResponse(body));
        const qint64 next = incoming->cursor.value_or(cursor);
        // Named: GCC 12 destroys a lambda temporary inside a co_await expression twice.
        auto apply = [incoming, next](DbConnection &c) {
            for (const wire::TagRow &row : incoming->changes.tags)
                applyTag(c, row);
            for (const wire::ExpenseRow &row : incoming->changes.expenses)
                applyExpense(c, row);
            for (const wire::WishlistRow &row : incoming->changes.wishlist)
                applyWishlist(c, row);
            c.setValue(QString::fromLatin1(CursorKey), QString::number(next));
        };
        co_await m_db.transaction(std::move(apply));
        cursor = next;
        if (!incoming->more)
            break;
    }
}

} // namespace braskfin
