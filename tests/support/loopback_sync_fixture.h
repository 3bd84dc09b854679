#pragma once

#include "core/db/app_database.h"
#include "core/sync/sync_engine.h"
#include "support/loopback_http_server.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

namespace braskfin::test {

// A store in a temporary folder, a sync engine over it and a loopback server standing in for the sync server.
struct LoopbackSyncFixture {
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("braskfin.sqlite"))};
    LoopbackHttpServer server;
    SyncEngine engine{db};

    std::optional<QString> value(const char *key) { return await(db.getValue(QString::fromLatin1(key))); }
    void setValue(const char *key, const QString &value) { await(db.setValue(QString::fromLatin1(key), value)); }

    // Signed in against the loopback server as if verifyCode had run, with the given stored cursor.
    void signIn(const QString &cursor = QStringLiteral("0")) {
        setValue(SyncEngine::ServerUrlKey, server.baseUrl());
        setValue(SyncEngine::TokenKey, QStringLiteral("tok"));
        setValue(SyncEngine::EmailKey, QStringLiteral("ann@example.com"));
        setValue(SyncEngine::CursorKey, cursor);
    }

    template <typename Record> void write(const Record &row) {
        await(db.transaction([row](DbConnection &c) { c.writeRow(row); }));
    }
    std::optional<Tag> tag(const QString &id) {
        return await(db.run([id](DbConnection &c) { return c.findTag(id); }));
    }
    std::optional<Expense> expense(const QString &id) {
        return await(db.run([id](DbConnection &c) { return c.findExpense(id); }));
    }
    std::optional<WishlistItem> wish(const QString &id) {
        return await(db.run([id](DbConnection &c) { return c.findWishlistItem(id); }));
    }

    // The body of the n-th request the server received, parsed.
    nlohmann::ordered_json body(int n) const {
        return nlohmann::ordered_json::parse(server.requests().value(n).body.toStdString());
    }
};

} // namespace braskfin::test
