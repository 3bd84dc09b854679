/*
 * Checks the sync engine's exchange with a server: what it sends, how it merges the answer, what
 * it stores and what survives a failure. A test prepares rows and key values in a
 * LoopbackSyncFixture, sets a canned reply, awaits an engine call, then inspects the recorded
 * requests and the local store. Pending rows and the stored cursor link one exchange to the next,
 * so many checks read both. The last test replaces the canned server with a real server process
 * and lets two fixtures act as two devices.
 */
#include "core/sync/api_client.h"
#include "core/sync/sync_engine.h"
#include "support/loopback_sync_fixture.h"
#include "support/server_process.h"
#include "wire/sync_rows.h"

#include <QSignalSpy>
#include <QTest>

using namespace braskfin;
using namespace braskfin::test;
using json = nlohmann::ordered_json;

namespace {

// Builds the local side of a merge. Its title, note, amount, currency and date all differ from
// those of remoteExpense, so comparing whole rows tells which side won and would expose a mixture
// of both.
Expense expenseRow(const QString &id, qint64 updatedAtMs, bool pending) {
    return {.id = id,
            .title = QStringLiteral("Local"),
            .note = QStringLiteral("mine"),
            .amountMinor = 500,
            .currency = QStringLiteral("RUB"),
            .spentOn = QStringLiteral("2026-03-01"),
            .updatedAtMs = updatedAtMs,
            .pending = pending};
}

QByteArray response(const json &changes, std::optional<qint64> cursor = std::nullopt) {
    json body;
    body["changes"] = changes;
    // Without a cursor the member is left out altogether rather than written as null; the engine
    // has to cope with both forms, and the null one is written by hand where it is tested.
    if (cursor)
        body["cursor"] = *cursor;
    return QByteArray::fromStdString(body.dump());
}

json remoteExpense(const QString &id, double updatedAtMs) {
    json row = json::parse(QStringLiteral(R"({"id":"%1","title":"Remote","note":"theirs","amount_minor":900,
        "currency":"USD","tag_id":"t1","spent_on":"2026-03-02","recurrence":"monthly",
        "recurrence_until":"2026-12-31","deleted":false})")
                               .arg(id)
                               .toStdString());
    // Stored as a double, so a time of 5 is written as 5.0 and the engine must accept a whole
    // number in that form.
    row["updated_at_ms"] = updatedAtMs;
    return row;
}

// Optional members missing or null, numbers with fractions, and a member nobody knows.
const char *const rowsWithAbsentMembers = R"({"changes":{
            "tags":[{"id":"t9","name":"Pets","color":"#FFAA00","updated_at_ms":20.9}],
            "expenses":[{"id":"e9","title":"Food","amount_minor":12.7,"currency":"RUB","spent_on":"2026-01-02",
                         "updated_at_ms":21,"unknown":"ignored"}],
            "wishlist":[{"id":"w9","title":"Lamp","note":null,"amount_minor":300,"currency":"USD",
                         "updated_at_ms":22,"priority":null}]},"cursor":3})";

// Signs the fixture's engine in at the real server with the code the server mailed to its outbox.
bool signInAtServer(LoopbackSyncFixture &device, ServerProcess &server, const QString &email) {
    // The override has to come first, because requestCode and verifyCode talk to the server it
    // names.
    await(device.engine.setServerOverride(server.baseUrl()));
    await(device.engine.requestCode(email));
    // The result is true when this sign-in created the account and false when the account already
    // existed. The code can be read only after requestCode has made the server issue one.
    return await(device.engine.verifyCode(email, server.latestCode(email)));
}

// Comparing the text keeps apart values that the JSON library counts as equal, such as 0 and 0.0,
// and gives QCOMPARE something it can print.
QString dump(const json &value) {
    return QString::fromStdString(value.dump());
}

// Awaits the task and returns true just for an exception of type E. Another exception and normal
// completion both give false, so a test cannot pass on the wrong kind of failure. T is deduced
// from the task; the caller names E alone.
template <typename E, typename T> bool failsWith(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace

class TestSyncEngine : public QObject {
    Q_OBJECT
private slots:
    // A token and a server address are both needed for an exchange. The rows cover each
    // combination that lacks at least one of them.
    void signedOutMakesNoRequest_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("serverUrl");
        QTest::newRow("nothing stored") << false << false;
        QTest::newRow("token only") << true << false;
        QTest::newRow("server only") << false << true;
    }
    void signedOutMakesNoRequest() {
        QFETCH(bool, token);
        QFETCH(bool, serverUrl);
        LoopbackSyncFixture f;
        if (token)
            f.setValue(SyncEngine::TokenKey, QStringLiteral("tok"));
        if (serverUrl)
            f.setValue(SyncEngine::ServerUrlKey, f.server.baseUrl());
        await(f.engine.syncNow());
        QCOMPARE(f.server.requests().size(), 0);
        // Being configured depends on the token alone: the "token only" row reports true although
        // its sync sent nothing.
        QCOMPARE(await(f.engine.isConfigured()), token);
    }

    void cursorIsSentAndStored_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<QString>("after");
        QTest::newRow("new cursor") << QStringLiteral("7") << QByteArray(R"({"cursor":42})") << qint64(7)
                                    << QStringLiteral("42");
        QTest::newRow("no cursor keeps the sent one")
            << QStringLiteral("7") << QByteArray(R"({"changes":null})") << qint64(7) << QStringLiteral("7");
        QTest::newRow("null cursor") << QStringLiteral("7") << QByteArray(R"({"cursor":null})") << qint64(7)
                                     << QStringLiteral("7");
        // Text that is not a number counts as 0. The reply brings no cursor, so the 0 that was
        // sent is written back and replaces "abc".
        QTest::newRow("unreadable stored cursor")
            << QStringLiteral("abc") << QByteArray("{}") << qint64(0) << QStringLiteral("0");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through floating
        // point in either direction would change the digits.
        QTest::newRow("large cursor") << QStringLiteral("9007199254740993")
                                      << QByteArray(R"({"cursor":9007199254740995})") << qint64(9007199254740993)
                                      << QStringLiteral("9007199254740995");
    }
    void cursorIsSentAndStored() {
        QFETCH(QString, stored);
        QFETCH(QByteArray, reply);
        QFETCH(qint64, sent);
        QFETCH(QString, after);
        LoopbackSyncFixture f;
        f.signIn(stored);
        f.server.respondWith(CannedResponse::json(200, reply));
        await(f.engine.syncNow());

        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest &request = f.server.requests()[0];
        QCOMPARE(request.target, QByteArray("/v1/sync"));
        QCOMPARE(request.header("Authorization"), std::optional(QByteArray("Bearer tok")));
        // Compared byte for byte, so the order of members counts, and empty lists must be sent as
        // [] rather than left out.
        QCOMPARE(request.body, QByteArray(R"({"cursor":)") + QByteArray::number(sent) +
                                   R"(,"changes":{"tags":[],"expenses":[],"wishlist":[]}})");
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(after));
    }

    void pendingRowsTravelInTheWireFormat() {
        LoopbackSyncFixture f;
        f.signIn();
        f.write(Tag{.id = "t1",
                    .name = "Food",
                    .color = "#00B5AA",
                    .icon = "cart",
                    .sortOrder = 3,
                    .updatedAtMs = 11,
                    .deleted = true,
                    .pending = true});
        // Not pending, so this row must be missing from the request below.
        f.write(Tag{.id = "t2", .name = "Synced", .color = "#000000", .updatedAtMs = 1, .pending = false});
        // Leaves out the note, tag and recurrence to show how unset members travel: an empty note
        // as "", a missing tag or end date as null, and recurrence as "none".
        f.write(Expense{.id = "e1",
                        .title = "Кофе",
                        .amountMinor = 25000,
                        .currency = "RUB",
                        .spentOn = "2026-03-01",
                        .updatedAtMs = 12,
                        .pending = true});
        f.write(WishlistItem{.id = "w1",
                             .title = "Bike",
                             .note = "red",
                             .amountMinor = 100,
                             .currency = "USD",
                             .priority = 1,
                             .tagId = "t1",
                             .plannedOn = "2026-05-01",
                             .purchased = true,
                             .updatedAtMs = 13,
                             .pending = true});
        await(f.engine.syncNow());

        // The deleted tag goes out as a complete row with its flag set, which is how the server
        // learns of a deletion. The pending flag itself is local and does not appear.
        QCOMPARE(QString::fromUtf8(f.server.requests().value(0).body),
                 QStringLiteral(R"({"cursor":0,"changes":{"tags":[{"id":"t1","name":"Food","color":"#00B5AA",)"
                                R"("icon":"cart","sort_order":3,"updated_at_ms":11,"deleted":true}],)"
                                R"("expenses":[{"id":"e1","title":"Кофе","note":"","amount_minor":25000,)"
                                R"("currency":"RUB","tag_id":null,"spent_on":"2026-03-01","recurrence":"none",)"
                                R"("recurrence_until":null,"updated_at_ms":12,"deleted":false}],)"
                                R"("wishlist":[{"id":"w1","title":"Bike","note":"red","amount_minor":100,)"
                                R"("currency":"USD","priority":1,"tag_id":"t1","planned_on":"2026-05-01",)"
                                R"("purchased":true,"updated_at_ms":13,"deleted":false}]}})"));
        // Accepted but not echoed: still pending, so it goes out again.
        QVERIFY(f.expense("e1")->pending);
    }

    // The remote row wins unless the local one is pending and strictly newer. With a local time of
    // 1000, a remote 999 loses while 1000 and 1001 win.
    void conflictRule_data() {
        QTest::addColumn<bool>("localPending");
        QTest::addColumn<qint64>("localTime");
        QTest::addColumn<qint64>("remoteTime");
        QTest::addColumn<bool>("remoteApplied");
        QTest::newRow("pending local newer") << true << qint64(1000) << qint64(999) << false;
        QTest::newRow("pending tie goes to remote") << true << qint64(1000) << qint64(1000) << true;
        QTest::newRow("pending local older") << true << qint64(1000) << qint64(1001) << true;
        // Times are not compared when the local row has no unsent edit: a remote time of 10
        // replaces 5000.
        QTest::newRow("not pending, remote older") << false << qint64(5000) << qint64(10) << true;
    }
    void conflictRule() {
        QFETCH(bool, localPending);
        QFETCH(qint64, localTime);
        QFETCH(qint64, remoteTime);
        QFETCH(bool, remoteApplied);
        LoopbackSyncFixture f;
        f.signIn();
        const Expense local = expenseRow("e1", localTime, localPending);
        f.write(local);
        // The inner braces hold a name and a value, which the JSON library reads as an object with
        // one member, not as a nested array.
        f.server.respondWith(CannedResponse::json(
            200, response({{"expenses", json::array({remoteExpense("e1", double(remoteTime))})}}, 5)));
        await(f.engine.syncNow());

        const Expense stored = *f.expense("e1");
        if (remoteApplied) {
            // The remote row replaces the local one whole and is no longer pending, so it will not
            // be sent back.
            const Expense expected{.id = "e1",
                                   .title = "Remote",
                                   .note = "theirs",
                                   .amountMinor = 900,
                                   .currency = "USD",
                                   .tagId = "t1",
                                   .spentOn = "2026-03-02",
                                   .recurrence = "monthly",
                                   .recurrenceUntil = "2026-12-31",
                                   .updatedAtMs = remoteTime,
                                   .deleted = false,
                                   .pending = false};
            QCOMPARE(stored, expected);
        } else {
            // The losing remote row leaves no trace: title, time and pending flag stay as written,
            // and the edit goes out with the next exchange.
            QCOMPARE(stored, local);
        }
        // The cursor moves on even when the remote row was turned down, so the same row need not
        // be offered again.
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("5")));
    }

    // Fractions are cut off, not rounded: 20.9 becomes 20 and 12.7 becomes 12. A null member takes
    // the same default as a missing one, and an unknown member does not spoil its row.
    void receivedRowsTakeDefaultsAndLoseFractions() {
        LoopbackSyncFixture f;
        f.signIn();
        f.server.respondWith(CannedResponse::json(200, rowsWithAbsentMembers));
        await(f.engine.syncNow());

        QCOMPARE(*f.tag("t9"), (Tag{.id = "t9",
                                    .name = "Pets",
                                    .color = "#FFAA00",
                                    .icon = "",
                                    .sortOrder = 0,
                                    .updatedAtMs = 20,
                                    .deleted = false,
                                    .pending = false}));
        QCOMPARE(*f.expense("e9"), (Expense{.id = "e9",
                                            .title = "Food",
                                            .note = "",
                                            .amountMinor = 12,
                                            .currency = "RUB",
                                            .tagId = std::nullopt,
                                            .spentOn = "2026-01-02",
                                            .recurrence = "none",
                                            .recurrenceUntil = std::nullopt,
                                            .updatedAtMs = 21,
                                            .deleted = false,
                                            .pending = false}));
        // Priority defaults to 2 here, not to zero as sortOrder does.
        QCOMPARE(*f.wish("w9"), (WishlistItem{.id = "w9",
                                              .title = "Lamp",
                                              .note = "",
                                              .amountMinor = 300,
                                              .currency = "USD",
                                              .priority = 2,
                                              .tagId = std::nullopt,
                                              .plannedOn = std::nullopt,
                                              .purchased = false,
                                              .updatedAtMs = 22,
                                              .deleted = false,
                                              .pending = false}));
    }

    void watchersHearOfAnExchangeOnce() {
        LoopbackSyncFixture f;
        f.signIn();
        f.server.respondWith(CannedResponse::json(200, rowsWithAbsentMembers));
        // The spy starts after the sign-in has been awaited, as it is the exchange's commit that
        // should be counted.
        QSignalSpy commits(&f.db, &AppDatabase::tablesChanged);
        await(f.engine.syncNow());
        QTRY_COMPARE(commits.size(), 1);
        const auto tables = commits[0][0].value<QSet<QString>>();
        // One signal naming all four tables means that the rows and the new cursor were committed
        // together. key_values is in the set because the cursor is stored there.
        QCOMPARE(tables, (QSet<QString>{"tags", "expenses", "wishlist_items", "key_values"}));
    }

    // Each reply is valid JSON with one fault in its shape, and each carries the cursor 99, which
    // must not be stored either.
    void badResponseChangesNothing_data() {
        QTest::addColumn<QByteArray>("reply");
        // The tag is sound and comes before the faulty expense, so this row shows that good rows
        // are not kept when a later one fails.
        QTest::newRow("row without updated_at_ms")
            << QByteArray(R"({"changes":{"tags":[{"id":"t9","name":"N","color":"#FFFFFF","updated_at_ms":1}],)"
                          R"("expenses":[{"id":"e9","title":"T","amount_minor":1,"currency":"RUB",)"
                          R"("spent_on":"2026-01-01"}]},"cursor":99})");
        // A missing sort_order would take its default, but one of the wrong type is refused; the
        // text "1" is not converted.
        QTest::newRow("text where a number belongs")
            << QByteArray(R"({"changes":{"tags":[{"id":"t9","name":"N","color":"#FFFFFF","updated_at_ms":1,)"
                          R"("sort_order":"1"}]},"cursor":99})");
        QTest::newRow("list that is not a list") << QByteArray(R"({"changes":{"tags":{}},"cursor":99})");
        // An empty array is refused here, while null in the same place is accepted as no changes,
        // as a cursor test above shows.
        QTest::newRow("changes not an object") << QByteArray(R"({"changes":[],"cursor":99})");
        QTest::newRow("cursor as text") << QByteArray(R"({"changes":{},"cursor":"99"})");
    }
    void badResponseChangesNothing() {
        QFETCH(QByteArray, reply);
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("7"));
        f.write(expenseRow("mine", 100, true));
        f.server.respondWith(CannedResponse::json(200, reply));

        QVERIFY(failsWith<wire::FormatError>(f.engine.syncNow()));
        // An empty optional means that the row does not exist at all, not that it is marked as
        // deleted.
        QCOMPARE(f.tag("t9"), std::nullopt);
        QCOMPARE(f.expense("e9"), std::nullopt);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("7")));
        // The local edit must stay pending, or it would never be sent again after the failed
        // exchange.
        QVERIFY(f.expense("mine")->pending);
    }

    void failedExchangeKeepsPendingAndCursor() {
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("7"));
        f.write(expenseRow("mine", 100, true));
        f.server.respondWith(CannedResponse::json(500, R"({"error":"down"})"));
        QVERIFY(failsWith<ApiException>(f.engine.syncNow()));
        QVERIFY(f.expense("mine")->pending);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("7")));

        // The next exchange sends the same row again.
        f.server.respondWith(CannedResponse::json(200, "{}"));
        await(f.engine.syncNow());
        // Equal bodies prove that neither the cursor of 7 nor the pending row was touched by the
        // failure.
        QCOMPARE(f.server.requests()[0].body, f.server.requests()[1].body);
    }

    // A reply with "more" set makes one syncNow call go on to another exchange, which starts from
    // the cursor just received: 0 is sent first, then 10, and 20 remains stored.
    void moreRunsAnotherExchangeAtOnce() {
        LoopbackSyncFixture f;
        f.signIn();
        f.write(expenseRow("mine", 100, true));
        int calls = 0;
        f.server.setHandler([&](const RecordedRequest &) {
            ++calls;
            if (calls == 1)
                return CannedResponse::json(
                    200, response({{"expenses", json::array({remoteExpense("r1", 5)})}}, 10).chopped(1) +
                             R"(,"more":true})");
            return CannedResponse::json(200, response({{"expenses", json::array({remoteExpense("r2", 6)})}}, 20));
        });
        await(f.engine.syncNow());

        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(dump(f.body(0)["cursor"]), dump(json(0)));
        QCOMPARE(dump(f.body(1)["cursor"]), dump(json(10)));
        // The first reply did not echo the row, so it is still pending and travels again in the
        // second exchange.
        QCOMPARE(dump(f.body(1)["changes"]["expenses"][0]["id"]), dump(json("mine")));
        QVERIFY(f.expense("r1") && f.expense("r2"));
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("20")));
    }

    // The canned reply repeats for each request and would keep the loop going for good. The cap
    // ends the sync without an error, and the cursor received so far is kept.
    void endlessMoreStopsAfterTheCap() {
        LoopbackSyncFixture f;
        f.signIn();
        f.server.respondWith(CannedResponse::json(200, R"({"cursor":1,"more":true})"));
        await(f.engine.syncNow());
        QCOMPARE(f.server.requests().size(), SyncEngine::MaxExchangesPerSync);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("1")));
    }

    void verifyCodeSignsInAtTheServerUsed() {
        LoopbackSyncFixture f;
        await(f.engine.setServerOverride(f.server.baseUrl()));
        f.server.respondWith(CannedResponse::json(200, R"({"token":"T0K","account_id":"acc","created":true})"));
        // The returned true comes from "created" in the reply.
        QVERIFY(await(f.engine.verifyCode(QStringLiteral("  Ann@Example.COM "), QStringLiteral("123456"))));

        // The address is sent exactly as typed; trimming and lower case apply to the stored copy
        // alone.
        QCOMPARE(dump(f.body(0)["email"]), dump(json("  Ann@Example.COM ")));
        // The address of the server that issued the token is saved beside it, so later syncs go
        // there rather than to the current override.
        QCOMPARE(f.value(SyncEngine::ServerUrlKey), std::optional(f.server.baseUrl()));
        QCOMPARE(f.value(SyncEngine::TokenKey), std::optional(QStringLiteral("T0K")));
        QCOMPARE(f.value(SyncEngine::EmailKey), std::optional(QStringLiteral("ann@example.com")));
        QCOMPARE(await(f.engine.email()), std::optional(QStringLiteral("ann@example.com")));
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("0")));
        QVERIFY(await(f.engine.isConfigured()));
    }

    void failedVerifyWritesNothing() {
        LoopbackSyncFixture f;
        await(f.engine.setServerOverride(f.server.baseUrl()));
        // A cursor from earlier on shows that the failed sign-in does not reset it, as a
        // successful one would.
        f.setValue(SyncEngine::CursorKey, QStringLiteral("5"));
        f.server.respondWith(CannedResponse::json(401, R"({"error":"wrong code"})"));
        QVERIFY(failsWith<ApiException>(f.engine.verifyCode(QStringLiteral("a@b.c"), QStringLiteral("1"))));
        QCOMPARE(f.value(SyncEngine::TokenKey), std::nullopt);
        // The override set above lives under a key of its own, so this one stays empty until a
        // sign-in succeeds.
        QCOMPARE(f.value(SyncEngine::ServerUrlKey), std::nullopt);
        QCOMPARE(f.value(SyncEngine::EmailKey), std::nullopt);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("5")));
    }

    void requestCodeStoresNothing() {
        LoopbackSyncFixture f;
        await(f.engine.setServerOverride(f.server.baseUrl()));
        await(f.engine.requestCode(QStringLiteral("Ann@Example.com")));
        QCOMPARE(f.server.requests().value(0).target, QByteArray("/v1/auth/request"));
        QCOMPARE(dump(f.body(0)["email"]), dump(json("Ann@Example.com")));
        // Asking for a code does not yet sign anyone in: server and address are stored once the
        // code has been verified.
        QCOMPARE(f.value(SyncEngine::ServerUrlKey), std::nullopt);
        QCOMPARE(f.value(SyncEngine::EmailKey), std::nullopt);
    }

    void plainHttpServerIsRefused() {
        LoopbackSyncFixture f;
        // Storing the address succeeds; the refusal comes when a request is about to use it.
        await(f.engine.setServerOverride(QStringLiteral("http://sync.example.com")));
        QVERIFY(failsWith<InsecureServerError>(f.engine.requestCode(QStringLiteral("a@b.c"))));
    }

    void serverOverride_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        // White space has to go before the slashes, because the final space would otherwise shield
        // them. The port is kept.
        QTest::newRow("spaces and slashes") << QStringLiteral("  https://my.example:8443/// ")
                                            << std::optional(QStringLiteral("https://my.example:8443"));
        QTest::newRow("only white space") << QStringLiteral(" \t ") << std::optional<QString>();
        // Nothing is left once the slashes are gone, so the text counts as empty and removes the
        // override.
        QTest::newRow("only slashes") << QStringLiteral("///") << std::optional<QString>();
        QTest::newRow("inner slash kept")
            << QStringLiteral("https://my.example/base/") << std::optional(QStringLiteral("https://my.example/base"));
    }
    void serverOverride() {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        LoopbackSyncFixture f;
        // An older override is in place first, so an empty result proves that the key was removed
        // and not merely left unset.
        f.setValue(SyncEngine::ServerOverrideKey, QStringLiteral("https://old.example"));
        await(f.engine.setServerOverride(typed));
        QCOMPARE(f.value(SyncEngine::ServerOverrideKey), stored);
        // With no override and no signed-in server, the built-in default address applies.
        QCOMPARE(await(f.engine.serverUrl()), stored.value_or(QStringLiteral(BRASKFIN_DEFAULT_SERVER)));
    }

    // The override names a different server, yet the request must still reach the one stored at
    // sign-in. Sending it elsewhere would hand this account's token to another server.
    void overrideDoesNotMoveASignedInAccount() {
        LoopbackSyncFixture f;
        f.signIn();
        await(f.engine.setServerOverride(QStringLiteral("https://elsewhere.invalid")));
        await(f.engine.syncNow());
        QCOMPARE(f.server.requests().size(), 1);
    }

    void logoutThenSignInStartsFromCursorZero() {
        LoopbackSyncFixture f;
        await(f.engine.setServerOverride(f.server.baseUrl()));
        f.signIn(QStringLiteral("42"));
        // Already synced, so this row belongs to the earlier account's data and must survive the
        // logout without being pushed later.
        f.write(expenseRow("kept", 100, false));
        await(f.engine.logout());

        QCOMPARE(f.value(SyncEngine::TokenKey), std::nullopt);
        QCOMPARE(f.value(SyncEngine::EmailKey), std::nullopt);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::nullopt);
        // The server address outlives the logout; it is the missing token that stops the sync
        // below.
        QCOMPARE(f.value(SyncEngine::ServerUrlKey), std::optional(f.server.baseUrl()));
        QVERIFY(!await(f.engine.isConfigured()));
        await(f.engine.syncNow());
        QCOMPARE(f.server.requests().size(), 0);

        f.server.respondWith(CannedResponse::json(200, R"({"token":"new","account_id":"b"})"));
        // The reply has no "created" member, which counts as false: the account existed before.
        QVERIFY(!await(f.engine.verifyCode(QStringLiteral("b@b.c"), QStringLiteral("1"))));
        await(f.engine.syncNow());
        // Request 0 is the sign-in, since the sync after the logout sent nothing, so the first
        // exchange of the new account is request 1. Its cursor is 0 rather than 42, which belonged
        // to the other account.
        QCOMPARE(dump(f.body(1)["cursor"]), dump(json(0)));
        QCOMPARE(f.server.requests()[1].header("Authorization"), std::optional(QByteArray("Bearer new")));
        // Rows synced under the earlier account are not pushed to the new one.
        QCOMPARE(dump(f.body(1)["changes"]["expenses"]), dump(json::array()));
        QCOMPARE(*f.expense("kept"), expenseRow("kept", 100, false));
    }

    void twoDevicesStayInStepThroughTheServer() {
        // A page of two rows makes the server answer "more", so the second device needs several exchanges.
        ServerProcess::Config config;
        // The laptop pushes five rows, one tag and four expenses. At two rows a page, a single
        // exchange cannot bring them all to the desktop.
        config.extraArgs = {QStringLiteral("--max-rows"), QStringLiteral("2")};
        ServerProcess server(config);
        QVERIFY(server.start());
        const QString email = QStringLiteral("anna.k@example.com");

        LoopbackSyncFixture laptop;
        // The first sign-in with this address creates the account, hence true. The desktop's
        // sign-in below finds it and gives false.
        QVERIFY(signInAtServer(laptop, server, email));
        laptop.write(Tag{.id = "t1", .name = "Food", .color = "#00B5AA", .updatedAtMs = 10, .pending = true});
        // The times run from 100 to 103, one for each row, so the desktop's copies can be checked
        // for having kept their own.
        for (int i = 0; i < 4; ++i)
            laptop.write(expenseRow(QStringLiteral("e%1").arg(i), 100 + i, true));
        await(laptop.engine.syncNow());
        // The flag is cleared when the server hands the row back, so this also shows that the
        // laptop fetched its own rows within the same sync.
        QVERIFY(!laptop.expense("e3")->pending);
        QVERIFY(!laptop.tag("t1")->pending);

        LoopbackSyncFixture desktop;
        QVERIFY(!signInAtServer(desktop, server, email));
        await(desktop.engine.syncNow());
        QCOMPARE(*desktop.expense("e0"), expenseRow("e0", 100, false));
        // The last expense matters most here: it would be missing if the sync stopped after its
        // first page.
        QCOMPARE(*desktop.expense("e3"), expenseRow("e3", 103, false));
        QCOMPARE(desktop.tag("t1")->name, QStringLiteral("Food"));

        // An edit and a deletion on one device reach the other; the older copy there gives way.
        Expense edited = expenseRow("e1", 5000, true);
        edited.title = QStringLiteral("Edited on the desktop");
        desktop.write(edited);
        Expense deleted = expenseRow("e2", 5001, true);
        deleted.deleted = true;
        desktop.write(deleted);
        // The desktop must go first: its changes have to be at the server before the laptop asks
        // for them.
        await(desktop.engine.syncNow());
        await(laptop.engine.syncNow());
        QCOMPARE(laptop.expense("e1")->title, QStringLiteral("Edited on the desktop"));
        QVERIFY(!laptop.expense("e1")->pending);
        // The row is still there and carries its flag; a deletion is passed on as a change to the
        // row, not by removing it.
        QVERIFY(laptop.expense("e2")->deleted);
        // The sender's own copy is settled too, so the edit will not be sent a second time.
        QCOMPARE(desktop.expense("e1")->pending, false);
    }
};

QTEST_GUILESS_MAIN(TestSyncEngine)
#include "tst_sync_engine.moc"
