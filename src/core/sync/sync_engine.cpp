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
std::optional<QString> qstr(const std::optional<std::string> &text) {
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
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

// A received row as the local record it becomes: confirmed by the server, so no longer pending.
Tag toRecord(const wire::TagRow &r) {
    return {.id = qstr(r.id),
            .name = qstr(r.name),
            .color = qstr(r.color),
            .icon = qstr(r.icon),
            .sortOrder = r.sortOrder,
            .updatedAtMs = r.updatedAtMs,
            .deleted = r.deleted,
            .pending = false};
}

Expense toRecord(const wire::ExpenseRow &r) {
    return {.id = qstr(r.id),
            .title = qstr(r.title),
            .note = qstr(r.note),
            .amountMinor = r.amountMinor,
            .currency = qstr(r.currency),
            .tagId = qstr(r.tagId),
            .spentOn = qstr(r.spentOn),
            .recurrence = qstr(r.recurrence),
            .recurrenceUntil = qstr(r.recurrenceUntil),
            .updatedAtMs = r.updatedAtMs,
            .deleted = r.deleted,
            .pending = false};
}

WishlistItem toRecord(const wire::WishlistRow &r) {
    return {.id = qstr(r.id),
            .title = qstr(r.title),
            .note = qstr(r.note),
            .amountMinor = r.amountMinor,
            .currency = qstr(r.currency),
            .priority = r.priority,
            .tagId = qstr(r.tagId),
            .plannedOn = qstr(r.plannedOn),
            .purchased = r.purchased,
            .updatedAtMs = r.updatedAtMs,
            .deleted = r.deleted,
            .pending = false};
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

template <typename Record> std::optional<LocalVersion> versionOf(const std::optional<Record> &row) {
    if (!row)
        return std::nullopt;
    return LocalVersion{row->pending, row->updatedAtMs};
}

void applyTag(DbConnection &c, const wire::TagRow &row) {
    if (remoteWins(row.updatedAtMs, versionOf(c.findTag(qstr(row.id)))))
        c.writeRow(toRecord(row));
}

void applyExpense(DbConnection &c, const wire::ExpenseRow &row) {
    if (remoteWins(row.updatedAtMs, versionOf(c.findExpense(qstr(row.id)))))
        c.writeRow(toRecord(row));
}

void applyWishlist(DbConnection &c, const wire::WishlistRow &row) {
    if (remoteWins(row.updatedAtMs, versionOf(c.findWishlistItem(qstr(row.id)))))
        c.writeRow(toRecord(row));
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
        wire::Changes outgoing;
        for (const Tag &tag : co_await m_db.pendingTags())
            outgoing.tags.push_back(tagToJson(tag));
        for (const Expense &expense : co_await m_db.pendingExpenses())
            outgoing.expenses.push_back(expenseToJson(expense));
        for (const WishlistItem &item : co_await m_db.pendingWishlist())
            outgoing.wishlist.push_back(wishlistToJson(item));

        const nlohmann::ordered_json body = co_await client.sync(cursor, wire::toJson(outgoing));
        // Every received row is read before anything is written, so a bad row anywhere leaves the store untouched.
        auto incoming = std::make_shared<const wire::SyncResponse>(wire::parseSyncResponse(body));
        const qint64 next = incoming->cursor.value_or(cursor);
        co_await m_db.transaction([incoming, next](DbConnection &c) {
            for (const wire::TagRow &row : incoming->changes.tags)
                applyTag(c, row);
            for (const wire::ExpenseRow &row : incoming->changes.expenses)
                applyExpense(c, row);
            for (const wire::WishlistRow &row : incoming->changes.wishlist)
                applyWishlist(c, row);
            c.setValue(QString::fromLatin1(CursorKey), QString::number(next));
        });
        cursor = next;
        if (!incoming->more)
            break;
    }
}

} // namespace braskfin
