/*
 * Keeps the session (token, e-mail, server address, cursor) as key-value entries in the local
 * database and swaps pending rows with the sync server. Verifying a sign-in code stores the
 * session and sets the cursor to 0. A sync then sends the pending rows with the cursor and stores
 * the received rows and the new cursor in one transaction, repeating while the server reports
 * more. Failures leave these coroutines as exceptions for the caller to handle.
 */
#include "core/sync/sync_engine.h"

#include "core/db/app_database.h"
#include "core/sync/api_client.h"
#include "core/sync/sync_apply.h"
#include "wire/sync_envelope.h"

#include <QRegularExpression>

#include <memory>

namespace braskfin {

namespace {

std::string str(const QString &text) {
    return text.toStdString();
}
// An absent value stays absent and does not turn into an empty string.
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

// A missing, malformed or out-of-range entry gives 0, the same value a fresh sign-in stores; "12a"
// is rejected as a whole and not read as 12.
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
    : m_db(db)
    , m_transferTimeoutMs(ApiClient::DefaultTransferTimeoutMs) {}

QCoro::Task<QString> SyncEngine::serverUrl() {
    const std::optional<QString> override = co_await m_db.getValue(QString::fromLatin1(ServerOverrideKey));
    // An empty override counts as none.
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
    const QString server = co_await serverUrl();
    ApiClient client(server);
    client.setTransferTimeout(m_transferTimeoutMs);
    co_await client.requestCode(email);
}

QCoro::Task<bool> SyncEngine::verifyCode(QString email, QString code) {
    const QString server = co_await serverUrl();
    ApiClient client(server);
    client.setTransferTimeout(m_transferTimeoutMs);
    // A rejected code or a malformed answer throws here, so an existing session is overwritten
    // only after the server has accepted the new one.
    const VerifyResult result = co_await client.verifyCode(email, code);
    // The address that issued the token is stored with it, and syncNow() uses this entry. A later
    // change of the override therefore affects the next sign-in, not the current session.
    co_await m_db.setValue(QString::fromLatin1(ServerUrlKey), server);
    co_await m_db.setValue(QString::fromLatin1(TokenKey), result.token);
    // Only the stored copy is trimmed and lower-cased; the server was sent the text as given.
    co_await m_db.setValue(QString::fromLatin1(EmailKey), email.trimmed().toLower());
    // Replaces any cursor left by an earlier session, so the first sync after signing in starts
    // from 0.
    co_await m_db.setValue(QString::fromLatin1(CursorKey), QStringLiteral("0"));
    co_return result.created;
}

// The server address and the synced tables stay; without a token isConfigured() is false and
// syncNow() returns at once.
QCoro::Task<void> SyncEngine::logout() {
    co_await m_db.deleteValue(QString::fromLatin1(TokenKey));
    co_await m_db.deleteValue(QString::fromLatin1(EmailKey));
    co_await m_db.deleteValue(QString::fromLatin1(CursorKey));
}

QCoro::Task<void> SyncEngine::setServerOverride(QString text) {
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    // Paths are appended with their own leading slash, so trailing ones are cut here: " host/api//
    // " becomes "host/api". Text made only of slashes or spaces becomes empty and removes the
    // override.
    const QString address = text.trimmed().remove(trailingSlashes);
    if (address.isEmpty())
        co_await m_db.deleteValue(QString::fromLatin1(ServerOverrideKey));
    else
        co_await m_db.setValue(QString::fromLatin1(ServerOverrideKey), address);
}

QCoro::Task<void> SyncEngine::syncNow() {
    const std::optional<QString> token = co_await m_db.getValue(QString::fromLatin1(TokenKey));
    const std::optional<QString> server = co_await m_db.getValue(QString::fromLatin1(ServerUrlKey));
    // Being signed out is not an error: the call ends without contacting the server.
    if (!token || token->isEmpty() || !server || server->isEmpty())
        co_return;
    const std::optional<QString> storedCursor = co_await m_db.getValue(QString::fromLatin1(CursorKey));
    qint64 cursor = parseCursor(storedCursor);
    // The cap ends the loop even if the server keeps reporting more. Progress is saved after every
    // round, so the next sync goes on from there.
    for (int exchange = 0; exchange < MaxExchangesPerSync; ++exchange) {
        // A client per exchange: each one opens its own connection and closes it with the answer.
        ApiClient client(*server, *token);
        client.setTransferTimeout(m_transferTimeoutMs);
        // Read again in each round: rows confirmed by the previous answer are no longer pending,
        // and edits made in the meantime are sent along.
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
        // A failure here ends the sync with this round's rows still pending and the cursor
        // unchanged; earlier rounds stay stored.
        const nlohmann::ordered_json body = co_await client.sync(cursor, std::move(changes));
        // Every received row is read before anything is written, so a bad row anywhere leaves the store untouched.
        auto incoming = std::make_shared<const wire::SyncResponse>(wire::parseSyncResponse(body));
        // An answer without a cursor keeps the current one.
        const qint64 next = incoming->cursor.value_or(cursor);
        // Named: GCC 12 destroys a lambda temporary inside a co_await expression twice.
        auto apply = [incoming, next](DbConnection &c) {
            applyReceivedChanges(c, incoming->changes);
            // Saved together with the rows it covers. If the cursor were stored separately and the
            // rows then failed, the next sync would ask from beyond rows that were never written.
            c.setValue(QString::fromLatin1(CursorKey), QString::number(next));
        };
        co_await m_db.transaction(std::move(apply));
        // Advances only once the transaction has completed, so the next request never runs ahead
        // of what is stored.
        cursor = next;
        if (!incoming->more)
            break;
    }
}

} // namespace braskfin
