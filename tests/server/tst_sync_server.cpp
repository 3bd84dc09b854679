/*
 * Drives the sync server over HTTP as a device would and checks sign-in, request limits, row
 * exchange, paging, concurrent pushes and error answers. Tests get a token by asking for a code,
 * reading it from the message the server wrote and verifying it; they then push and pull rows with
 * a cursor taken from an earlier answer. Where a rule depends on time, the stored timestamps are
 * shifted by SQL instead of waiting. The PostgreSQL cluster is kept from test to test, while the
 * database, the server process and the client are made anew.
 */
#include "support/postgres_cluster.h"
#include "support/server_process.h"
#include "sync_server_client.h"

#include <sqlite3.h>

#include <QTest>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// Builds the expected body through the JSON library, so that it can be compared with the answer as
// text: "not found" becomes {"error":"not found"}.
QString errorBody(const std::string &text) {
    return QString::fromStdString(json({{"error", text}}).dump());
}

// What a successful verify returned. The token goes with every later exchange, and created tells
// whether this sign-in made the account. A default Session has an empty token and stands for a
// request without one.
struct Session {
    std::string token;
    std::string accountId;
    bool created = false;
};

// Color and icon are fixed, so two tags differ only in what the test passes in.
wire::TagRow tag(const std::string &id, const std::string &name, int64_t updatedAtMs) {
    wire::TagRow row;
    row.id = id;
    row.name = name;
    row.color = "#2BB673";
    row.icon = "cart";
    row.updatedAtMs = updatedAtMs;
    return row;
}

// Each expense names the tag t1, even in tests that push no tag at all, so the server has to
// accept an expense whose tag it has not received.
wire::ExpenseRow expense(const std::string &id, const std::string &title, int64_t amountMinor, int64_t updatedAtMs) {
    wire::ExpenseRow row;
    row.id = id;
    row.title = title;
    row.amountMinor = amountMinor;
    row.currency = "RUB";
    row.tagId = "t1";
    row.spentOn = "2026-12-18";
    row.updatedAtMs = updatedAtMs;
    return row;
}

wire::WishlistRow plan(const std::string &id, const std::string &title, int64_t updatedAtMs) {
    wire::WishlistRow row;
    row.id = id;
    row.title = title;
    row.amountMinor = 1500000;
    row.currency = "USD";
    row.plannedOn = "2027-01-15";
    row.updatedAtMs = updatedAtMs;
    return row;
}

// A set counts a row delivered twice only once. The tests built on it look for rows that are
// missing, not for repeats.
std::set<std::string> expenseIds(const wire::SyncResponse &response) {
    std::set<std::string> ids;
    for (const wire::ExpenseRow &row : response.changes.expenses)
        ids.insert(row.id);
    return ids;
}

} // namespace

// The whole API, once against SQLite and once against a PostgreSQL cluster started here; every test
// gets a fresh database and a fresh server process.
class TestSyncServer : public QObject {
    Q_OBJECT
private slots:
    // A global table: Qt Test runs every test function, and every row of its own table, once per
    // backend, so a test with four rows runs eight times.
    void initTestCase_data() {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    // Runs before each test row. The order is fixed by what each step needs: the server is
    // configured with the database's address, and the client needs the port of a server that has
    // started.
    void init() {
        QFETCH_GLOBAL(QString, backend);
        ServerProcess::Config config;
        // An empty name is how runSql and the tests know that SQLite is in use, so the name left
        // by a PostgreSQL run must go first.
        m_postgresDatabase.clear();
        if (backend == "postgresql") {
            // The cluster is started on first use and then kept, so a run limited to the sqlite
            // rows never starts one.
            if (!m_cluster) {
                m_cluster = std::make_unique<PostgresCluster>();
                QVERIFY(m_cluster->start());
            }
            // The counter is not reset between tests, so the names run t1, t2, t3 and no test
            // meets rows that an earlier one stored in the same cluster.
            m_postgresDatabase = QStringLiteral("t%1").arg(++m_databases);
            QVERIFY(m_cluster->createDatabase(m_postgresDatabase));
            config.database = m_cluster->url(m_postgresDatabase);
        }
        m_server = std::make_unique<ServerProcess>(config);
        QVERIFY(m_server->start());
        m_client = std::make_unique<SyncServerClient>(m_server->port());
    }

    // A stop that reports anything but 0 fails the test even if every answer was right. The null
    // check covers an init that ended before it made a server.
    void cleanup() {
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        m_client.reset();
        m_server.reset();
    }

    // The cluster holds the databases of all the PostgreSQL tests, so it can go only after the
    // last of them.
    void cleanupTestCase() { m_cluster.reset(); }

    void signInCreatesTheAccountOnceAndIssuesATokenPerDevice() {
        // The requests in this test spell one address in three ways, and the code is looked up
        // under the trimmed lower-case form. All of them must lead to the same account.
        const Reply asked = m_client->post("/v1/auth/request", {{"email", "  Anna.K@Example.COM "}});
        QCOMPARE(asked.status, 200);
        QCOMPARE(asked.body, std::string("{}"));
        QCOMPARE(asked.contentType, std::string("application/json"));
        const QString code = m_server->latestCode("anna.k@example.com");
        QCOMPARE(code.size(), 6);

        // The code is sent with a space on each side, as a careless paste would leave it, and must
        // still be accepted.
        const Reply verified = m_client->post(
            "/v1/auth/verify",
            {{"email", "Anna.K@Example.COM"}, {"code", " " + code.toStdString() + " "}, {"device_name", "desktop"}});
        QCOMPARE(verified.status, 200);
        const json first = verified.parsed();
        QVERIFY(first["created"] == json(true));
        QCOMPARE(first["token"].get<std::string>().size(), size_t(43));
        QVERIFY(!first["account_id"].get<std::string>().empty());

        const Session second = signIn("anna.k@example.com");
        QVERIFY(!second.created);
        QCOMPARE(second.accountId, first["account_id"].get<std::string>());
        QVERIFY(second.token != first["token"].get<std::string>());
        // The first token still works after the second sign-in: a new device does not sign out the
        // others.
        QCOMPARE(m_client->sync(first["token"], {}).status, 200);
        QCOMPARE(m_client->sync(second.token, {}).status, 200);
    }

    void theSignInMessageCarriesTheCodeInBothLanguages() {
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", "ivan@example.org"}}).status, 200);
        QDir outbox(m_server->outbox());
        const QStringList names = outbox.entryList({"*.eml"}, QDir::Files);
        // The outbox belongs to the server started for this test, so one request must leave
        // exactly one message in it.
        QCOMPARE(names.size(), 1);
        QVERIFY(QRegularExpression("^\\d+-\\d+\\.eml$").match(names[0]).hasMatch());
        QFile file(outbox.filePath(names[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray message = file.readAll();
        // The line breaks on both sides make sure that this is a whole header line and not part of
        // another one.
        QVERIFY(message.contains("\r\nTo: ivan@example.org\r\n"));
        // An RFC 2047 encoded word: header text outside ASCII has to be wrapped, here as base64 of
        // UTF-8.
        QVERIFY(message.contains("\r\nSubject: =?UTF-8?B?"));
        const QString body = decodedBody(message);
        const QString code = codeInBody(body);
        QCOMPARE(code.size(), 6);
        QVERIFY(body.contains("sign-in code is " + code));
        QVERIFY(body.contains("10 minutes"));
        QVERIFY(body.contains(QString::fromUtf8("Ваш код для входа в Braskell Finance: ") + code));
        QVERIFY(body.contains(QString::fromUtf8("10 минут")));
    }

    void wrongExpiredReusedAndReplacedCodesAreRefused() {
        const std::string email = "bob@example.com";
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        const std::string code = m_server->latestCode("bob@example.com").toStdString();
        // Any fixed guess would be the right code once in a million runs, so a second value steps
        // in when the code is 000000.
        const std::string wrong = code == "000000" ? "000001" : "000000";
        expectRefused(verify(email, wrong));
        QCOMPARE(verify(email, code).status, 200);
        // The right code once more, but the successful verify above has used it up.
        expectRefused(verify(email, code));

        // A new code voids the one before it.
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        const std::string older = m_server->latestCode("bob@example.com").toStdString();
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        const std::string newer = m_server->latestCode("bob@example.com").toStdString();
        // Two draws can give the same digits, and then the older code would rightly be accepted.
        // Otherwise it is refused, and that refusal must leave the newer one usable.
        if (older != newer)
            expectRefused(verify(email, older));
        QCOMPARE(verify(email, newer).status, 200);

        // An expired code: its deadline is moved into the past.
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", "carol@example.com"}}).status, 200);
        const std::string stale = m_server->latestCode("carol@example.com").toStdString();
        // 600000 ms are the ten minutes that the message promises, so the deadline moves back to
        // about the moment of the request. The update has no condition and shifts every stored
        // code.
        runSql("UPDATE sign_in_codes SET expires_at_ms = expires_at_ms - 600000");
        expectRefused(verify("carol@example.com", stale));
        // An address that never asked for a code gets the same answer as a wrong code, so the
        // answer does not tell the two apart.
        expectRefused(verify("nobody@example.com", "123456"));
    }

    void aCodeSurvivesFourWrongAttemptsButNotFive_data() {
        QTest::addColumn<int>("wrongAttempts");
        QTest::addColumn<int>("status");
        // The limit lies between these two rows. After four wrong codes the right one still gives
        // 200; the fifth voids it, so that even the right code gives 401.
        QTest::newRow("four") << 4 << 200;
        QTest::newRow("five") << 5 << 401;
    }

    void aCodeSurvivesFourWrongAttemptsButNotFive() {
        QFETCH(int, wrongAttempts);
        QFETCH(int, status);
        const std::string email = "dave@example.com";
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        const std::string code = m_server->latestCode("dave@example.com").toStdString();
        const std::string wrong = code == "999999" ? "999998" : "999999";
        for (int i = 0; i < wrongAttempts; ++i)
            expectRefused(verify(email, wrong));
        QCOMPARE(verify(email, code).status, status);
    }

    // Two limits apply to one address: three requests in fifteen minutes and ten in a day. Refused
    // requests send no message, which is why the messages are counted as well.
    void codeRequestsAreLimitedPerAddress() {
        const std::string email = "eve@example.com";
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        // Upper case does not make it a new address. The three requests were made just now, so the
        // wait can be at most the full 900 seconds.
        expectLimited(m_client->post("/v1/auth/request", {{"email", "EVE@example.com"}}), 1, 900);
        QCOMPARE(m_server->messageCount(), 3);

        // Fifteen minutes later three more fit, and so on up to ten a day.
        for (int round = 0; round < 2; ++round) {
            // 901000 ms is one second more than fifteen minutes: all earlier requests leave the
            // short window but stay within the day. After both rounds 3 + 3 + 3 = 9 requests have
            // been accepted.
            runSql("UPDATE code_requests SET at_ms = at_ms - 901000");
            for (int i = 0; i < 3; ++i)
                QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        }
        // With the short window empty again, the tenth request fits and the eleventh meets the
        // daily limit. The oldest requests have been shifted three times and are about 2703
        // seconds old, so the wait is near 86400 - 2703 = 83697. The lower bound of 901 rules out
        // an answer from the short limit, which never asks for more than 900.
        runSql("UPDATE code_requests SET at_ms = at_ms - 901000");
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        expectLimited(m_client->post("/v1/auth/request", {{"email", email}}), 901, 86400);
        QCOMPARE(m_server->messageCount(), 10);
        // The daily limit belongs to the address: another one is served at once from the same
        // client.
        QCOMPARE(m_client->post("/v1/auth/request", {{"email", "other@example.com"}}).status, 200);
    }

    void codeRequestsAreLimitedPerClient() {
        for (int i = 0; i < 30; ++i) {
            // The division gives each address three requests in a row: i from 0 to 2 is user0,
            // from 27 to 29 user9. No address passes its own limit, so all 30 count only against
            // the client.
            const std::string email = "user" + std::to_string(i / 3) + "@example.com";
            QCOMPARE(m_client->post("/v1/auth/request", {{"email", email}}).status, 200);
        }
        // This address has not been used before, so only the client's limit can refuse it.
        expectLimited(m_client->post("/v1/auth/request", {{"email", "fresh@example.com"}}), 1, 3600);
    }

    // The answer must not reveal whether an address has an account, so everything the client can
    // see is compared: status, body and content type.
    void knownAndUnknownAddressesAnswerAlike() {
        signIn("known@example.com");
        const Reply known = m_client->post("/v1/auth/request", {{"email", "known@example.com"}});
        const Reply unknown = m_client->post("/v1/auth/request", {{"email", "unknown@example.com"}});
        QCOMPARE(known.status, unknown.status);
        QCOMPARE(known.body, unknown.body);
        QCOMPARE(known.contentType, unknown.contentType);
        // The unknown address is sent a code too, because verifying that code is how an account
        // comes to be.
        QCOMPARE(m_server->latestCode("unknown@example.com").size(), 6);
    }

    void devicesOfOneAccountExchangeRowsAndOtherAccountsSeeNone() {
        const Session laptop = signIn("pat@example.com");
        const Session desktop = signIn("pat@example.com");
        const Session stranger = signIn("sam@example.com");

        wire::Changes pushed;
        pushed.tags = {tag("t1", "Еда", 1000)};
        pushed.expenses = {expense("e1", "Кофе ☕", 25050, 1001), expense("e2", "Taxi", 90000, 1002)};
        pushed.wishlist = {plan("w1", "Bike", 1003)};
        // The answer carries back the rows just pushed, so comparing them also covers how Cyrillic
        // and emoji titles survive the way through the database.
        const wire::SyncResponse echoed = m_client->exchange(laptop.token, 0, pushed);
        QVERIFY(echoed.changes == pushed);
        QVERIFY(echoed.cursor && *echoed.cursor > 0);
        QVERIFY(!echoed.more);

        const wire::SyncResponse pulled = m_client->exchange(desktop.token, 0);
        QVERIFY(pulled.changes == pushed);
        // The numbering belongs to the account and not to the device, so both devices end at the
        // same cursor.
        QCOMPARE(pulled.cursor, echoed.cursor);

        wire::Changes edit;
        edit.expenses = {expense("e2", "Taxi home", 95000, 2000)};
        // A deletion travels as an ordinary row with a flag. Without a row to send, the other
        // devices would never learn of it.
        edit.expenses[0].deleted = true;
        const wire::SyncResponse afterEdit = m_client->exchange(desktop.token, *pulled.cursor, edit);
        QVERIFY(afterEdit.changes == edit);
        const wire::SyncResponse laptopPull = m_client->exchange(laptop.token, *echoed.cursor);
        QVERIFY(laptopPull.changes == edit);
        QVERIFY(*laptopPull.cursor > *echoed.cursor);
        // Nothing new: the same cursor comes back with no rows.
        const wire::SyncResponse idle = m_client->exchange(laptop.token, *laptopPull.cursor);
        QVERIFY(idle.changes.empty());
        QCOMPARE(idle.cursor, laptopPull.cursor);

        const wire::SyncResponse strangers = m_client->exchange(stranger.token, 0);
        QVERIFY(strangers.changes.empty());
        // The cursor is zero and not absent: an account without rows still gets a value that it
        // can send next time.
        QCOMPARE(strangers.cursor, std::optional<int64_t>(0));
    }

    // The stored row has updated_at_ms 1000; a second device pushes a version of the same expense.
    void theNewerRowWinsAndEveryPushedRowComesBack_data() {
        QTest::addColumn<qint64>("pushedAt");
        QTest::addColumn<QString>("pushedTitle");
        QTest::addColumn<QString>("storedTitle");
        // Whether the push must get a new place in the account's order. Only then do devices whose
        // cursor is already past the old place see the row again.
        QTest::addColumn<bool>("newSequence");
        QTest::newRow("older push loses") << qint64(999) << "Late"
                                          << "Stored" << false;
        QTest::newRow("tie goes to the push") << qint64(1000) << "Tie"
                                              << "Tie" << true;
        QTest::newRow("newer push wins") << qint64(1001) << "Newer"
                                         << "Newer" << true;
        // Same time and same content. If this counted as a change, like the tie above, each
        // repeated push would send the row to all devices again.
        QTest::newRow("identical push changes nothing") << qint64(1000) << "Stored"
                                                        << "Stored" << false;
    }

    void theNewerRowWinsAndEveryPushedRowComesBack() {
        QFETCH(qint64, pushedAt);
        QFETCH(QString, pushedTitle);
        QFETCH(QString, storedTitle);
        QFETCH(bool, newSequence);
        const Session first = signIn("kim@example.com");
        const Session second = signIn("kim@example.com");
        wire::Changes stored;
        stored.expenses = {expense("e1", "Stored", 100, 1000)};
        // The stored row lies at or before this cursor, so whatever is found beyond it was put
        // there by the second device.
        const int64_t cursor = *m_client->exchange(first.token, 0, stored).cursor;

        wire::Changes pushed;
        pushed.expenses = {expense("e1", pushedTitle.toStdString(), 100, pushedAt)};
        const wire::SyncResponse answer = m_client->exchange(second.token, cursor, pushed);
        QCOMPARE(answer.changes.expenses.size(), size_t(1));
        // Even a push that loses gets its row back, in the stored version, so that the device can
        // replace its own copy.
        QCOMPARE(QString::fromStdString(answer.changes.expenses[0].title), storedTitle);
        // Both sides are booleans: the cursor must move exactly when the row calls for a new
        // sequence.
        QCOMPARE(*answer.cursor > cursor, newSequence);

        const wire::SyncResponse firstPull = m_client->exchange(first.token, cursor);
        // From the old cursor the first device sees the row only if it changed, while a pull from
        // zero shows the surviving version in either case.
        QCOMPARE(firstPull.changes.expenses.size(), size_t(newSequence ? 1 : 0));
        const wire::SyncResponse everything = m_client->exchange(first.token, 0);
        QCOMPARE(QString::fromStdString(everything.changes.expenses.at(0).title), storedTitle);
    }

    void rePushingTheSameRowsIsIdempotent() {
        const Session device = signIn("lee@example.com");
        const Session other = signIn("lee@example.com");
        wire::Changes pushed;
        pushed.tags = {tag("t1", "Home", 10)};
        pushed.expenses = {expense("e1", "Rent", 5000000, 11)};
        const wire::SyncResponse first = m_client->exchange(device.token, 0, pushed);
        // The answer was lost: the device sends the same rows with the same cursor again.
        const wire::SyncResponse again = m_client->exchange(device.token, 0, pushed);
        QVERIFY(again.changes == pushed);
        QCOMPARE(again.cursor, first.cursor);
        // This time the cursor is up to date and nothing lies beyond it, so the rows come back
        // only because they were pushed.
        const wire::SyncResponse later = m_client->exchange(device.token, *first.cursor, pushed);
        QVERIFY(later.changes == pushed);
        QCOMPARE(later.cursor, first.cursor);
        // The repeats got no new sequence, so a device that had reached the first cursor has
        // nothing to fetch.
        QVERIFY(m_client->exchange(other.token, *first.cursor).changes.empty());
    }

    void aCursorTheAccountNeverHandedOutGetsEverything() {
        const Session device = signIn("moved@example.com");
        wire::Changes pushed;
        pushed.expenses = {expense("e1", "Lunch", 70000, 10)};
        m_client->exchange(device.token, 0, pushed);
        // A device that last synced against another database still holds that database's cursor.
        const wire::SyncResponse answer = m_client->exchange(device.token, 999999);
        QVERIFY(answer.changes == pushed);
        // The single stored row has number 1, and the answer takes the device back to it. If the
        // device kept 999999, the account's next rows would lie below its cursor and never reach
        // it.
        QCOMPARE(answer.cursor, std::optional<int64_t>(1));
    }

    void theServerOutlivesADatabaseRestart() {
        if (m_postgresDatabase.isEmpty())
            QSKIP("only a database server can restart under the server");
        const Session device = signIn("restart@example.com");
        wire::Changes pushed;
        pushed.tags = {tag("t1", "Before", 1)};
        m_client->exchange(device.token, 0, pushed);
        // Only the database restarts; the server process and the token issued before stay the same
        // and must go on working.
        QVERIFY(m_cluster->restart());
        // Every pooled connection is dead now; the next requests still succeed on fresh ones.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_client->exchange(device.token, 0).changes.tags.size(), size_t(1));
    }

    // If numbers were handed out in one order and committed in another, a reader could move past a
    // row that becomes visible only later. Eight pushers and a steady reader try to provoke this,
    // and at the end all 8 * 25 * 4 = 800 ids must have been seen.
    void theCursorNeverSkipsARowUnderConcurrentPushers() {
        constexpr int pushers = 8;
        constexpr int pushesEach = 25;
        constexpr int rowsPerPush = 4;
        // The server tells accounts apart, not devices: one token serves every pusher and the reader.
        const Session account = signIn("team@example.com");
        // With PostgreSQL half the pushers go through a second server process over the same database, as
        // behind a load balancer: the numbering must hold across processes, not just threads.
        std::unique_ptr<ServerProcess> second;
        // Declared after the process it talks to, so it is destroyed first.
        std::unique_ptr<SyncServerClient> secondClient;
        if (!m_postgresDatabase.isEmpty()) {
            ServerProcess::Config config;
            config.database = m_cluster->url(m_postgresDatabase);
            second = std::make_unique<ServerProcess>(config);
            QVERIFY(second->start());
            secondClient = std::make_unique<SyncServerClient>(second->port());
        }

        // The flag and the failure count are used by several threads and are therefore atomic. The
        // set and the cursor below need no lock, since only the reader touches them until it has
        // been joined.
        std::atomic<bool> pushing{true};
        std::atomic<int> failures{0};
        std::set<std::string> seenByReader;
        int64_t readerCursor = 0;
        std::thread readerThread([&] {
            try {
                // Pulls as fast as it can while the pushers commit; a cursor that ran ahead of an
                // uncommitted row would never deliver that row later.
                while (pushing) {
                    const wire::SyncResponse r = m_client->exchange(account.token, readerCursor);
                    const std::set<std::string> ids = expenseIds(r);
                    seenByReader.insert(ids.begin(), ids.end());
                    // An answer without a cursor leaves the reader where it was.
                    readerCursor = r.cursor.value_or(readerCursor);
                }
            } catch (const std::exception &) {
                // An exception that left the thread function would end the whole program, so it is
                // counted here and checked on the main thread after the joins.
                ++failures;
            }
        });
        std::vector<std::thread> threads;
        for (int p = 0; p < pushers; ++p) {
            // The pusher number is captured by value, because the loop changes p while the threads
            // already started are still running.
            threads.emplace_back([&, p] {
                try {
                    int64_t cursor = 0;
                    for (int n = 0; n < pushesEach; ++n) {
                        wire::Changes changes;
                        // The ids name pusher, push and row, as in p3-7-2, so no two pushers write
                        // the same row and each id stands for one delivery to look for.
                        for (int r = 0; r < rowsPerPush; ++r)
                            changes.expenses.push_back(
                                expense("p" + std::to_string(p) + "-" + std::to_string(n) + "-" + std::to_string(r),
                                        "x", r, 1000 + n));
                        // Pushers 1, 3, 5 and 7 use the second process if there is one. The others
                        // share m_client with the reader, so exchange has to allow calls from
                        // several threads at once.
                        const SyncServerClient &via = secondClient && p % 2 ? *secondClient : *m_client;
                        cursor = via.exchange(account.token, cursor, changes).cursor.value_or(cursor);
                    }
                } catch (const std::exception &) {
                    ++failures;
                }
            });
        }
        // The pushers are joined before the flag drops, so the reader keeps pulling during the
        // last commits. Only after the reader is joined may this thread use its set and cursor.
        for (std::thread &t : threads)
            t.join();
        pushing = false;
        readerThread.join();
        QCOMPARE(failures.load(), 0);

        wire::SyncResponse rest;
        // The reader may have stopped before the last rows arrived. The rest is pulled from its
        // own cursor and not from zero, since a fresh start would also deliver a skipped row and
        // so hide the very error this test looks for.
        do {
            rest = m_client->exchange(account.token, readerCursor);
            const std::set<std::string> ids = expenseIds(rest);
            seenByReader.insert(ids.begin(), ids.end());
            readerCursor = rest.cursor.value_or(readerCursor);
        } while (rest.more);
        QCOMPARE(seenByReader.size(), size_t(pushers * pushesEach * rowsPerPush));
    }

    void answersHoldAtMost5000RowsAndSayWhenMoreRemain() {
        const Session device = signIn("max@example.com");
        const Session other = signIn("max@example.com");
        wire::Changes pushed;
        // 5001 rows are one more than a page holds, so the second page has exactly one.
        for (int i = 0; i < 5001; ++i)
            pushed.expenses.push_back(expense("e" + std::to_string(i), "Item", i, 5000 + i));
        const wire::SyncResponse echoed = m_client->exchange(device.token, 0, pushed);
        // Every pushed row comes back, but the cursor stops at the end of the page.
        QCOMPARE(echoed.changes.expenses.size(), size_t(5001));
        QVERIFY(echoed.more);

        const wire::SyncResponse page = m_client->exchange(other.token, 0);
        QCOMPARE(page.changes.expenses.size(), size_t(5000));
        QVERIFY(page.more);
        // The pusher got all its rows but is given the same cursor as a device that read just one
        // page. Both have to ask again for what lies beyond it.
        QCOMPARE(page.cursor, echoed.cursor);
        const wire::SyncResponse last = m_client->exchange(other.token, *page.cursor);
        QCOMPARE(last.changes.expenses.size(), size_t(1));
        QVERIFY(!last.more);
        // The parsed answer reads as false whether the key is false or absent, so the raw text is
        // searched: a complete answer leaves the key out. There are no rows past this cursor whose
        // text could contain the word.
        QVERIFY(!QString::fromStdString(m_client->sync(other.token, {*last.cursor, {}}).body).contains("more"));
        std::set<std::string> all = expenseIds(page);
        // 5000 and 1 add up to 5001 different ids only if the pages neither overlap nor leave a
        // row out.
        all.merge(expenseIds(last));
        QCOMPARE(all.size(), size_t(5001));
    }

    void failuresAnswerWithAStatusAndAJsonError_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown path") << "GET"
                                      << "/v2/sync"
                                      << "" << false << 404 << "not found";
        // A token is sent along, so the method is the only thing wrong with this request.
        QTest::newRow("sync by GET") << "GET"
                                     << "/v1/sync"
                                     << "" << true << 405 << "method not allowed";
        QTest::newRow("health by POST") << "POST"
                                        << "/healthz"
                                        << "{}" << false << 405 << "method not allowed";
        QTest::newRow("malformed JSON") << "POST"
                                        << "/v1/auth/request"
                                        << R"({"email":)" << false << 400 << "malformed JSON";
        QTest::newRow("body not an object") << "POST"
                                            << "/v1/auth/verify"
                                            << "[]" << false << 400 << "the body must be a JSON object";
        QTest::newRow("bad address") << "POST"
                                     << "/v1/auth/request"
                                     << R"({"email":"not an address"})" << false << 400 << "invalid e-mail address";
        // In the raw string \r\n stays a JSON escape, and it becomes a real line break only when
        // the server parses the body.
        QTest::newRow("address with a line break")
            << "POST"
            << "/v1/auth/request"
            << R"({"email":"a@b.com\r\nBcc: c@d.com"})" << false << 400 << "invalid e-mail address";
        QTest::newRow("address not a text") << "POST"
                                            << "/v1/auth/request"
                                            << R"({"email":42})" << false << 400 << R"("email" must be a text)";
        QTest::newRow("code not a text") << "POST"
                                         << "/v1/auth/verify"
                                         << R"({"email":"a@b.com","code":123456})" << false << 400
                                         << R"("code" must be a text)";
        QTest::newRow("sync without token") << "POST"
                                            << "/v1/sync"
                                            << R"({"cursor":0})" << false << 401 << "missing or unknown token";
        QTest::newRow("sync malformed") << "POST"
                                        << "/v1/sync"
                                        << R"({"cursor":0,)" << true << 400 << "malformed JSON";
        QTest::newRow("quoted cursor") << "POST"
                                       << "/v1/sync"
                                       << R"({"cursor":"0","changes":{}})" << true << 400
                                       << R"(request: "cursor" must be a number)";
        // The tag is valid and comes first; only the wishlist row lacks its amount. The error
        // names the list and the index, and the tag must not be stored either.
        QTest::newRow("bad row") << "POST"
                                 << "/v1/sync"
                                 << R"({"cursor":0,"changes":{"tags":[{"id":"t","name":"n","color":"c",)"
                                    R"("updated_at_ms":1}],"wishlist":[{"id":"w","title":"x","currency":"RUB",)"
                                    R"("updated_at_ms":1}]}})"
                                 << true << 400 << R"(wishlist[0]: "amount_minor" is required)";
        // The escape turns into a real NUL byte inside a three-byte id, so the length is not what
        // is refused. PostgreSQL cannot hold that character in a text value.
        QTest::newRow("id with NUL") << "POST"
                                     << "/v1/sync"
                                     << R"({"cursor":0,"changes":{"tags":[{"id":"a\u0000b","name":"n","color":"c",)"
                                        R"("updated_at_ms":1}]}})"
                                     << true << 400
                                     << R"(tags[0]: "id" must be at most 1000 bytes without NUL characters)";
    }

    void failuresAnswerWithAStatusAndAJsonError() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QString, error);
        const Session session = withToken ? signIn("err@example.com") : Session{};
        const Reply reply =
            m_client->request(method.toStdString(), path.toStdString(), body.toStdString(), session.token);
        // Status, content type and the exact text are compared, so rewording an error on the
        // server means changing the table too.
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, std::string("application/json"));
        QCOMPARE(QString::fromStdString(reply.body), errorBody(error.toStdString()));
        if (withToken) {
            // A refused exchange stores nothing, not even its valid rows.
            QVERIFY(m_client->exchange(session.token, 0).changes.empty());
        }
    }

    void unknownAndMalformedTokensAreRefused_data() {
        QTest::addColumn<QString>("authorization");
        QTest::newRow("unknown token") << "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        QTest::newRow("empty bearer") << "Bearer ";
        QTest::newRow("other scheme") << "Basic dXNlcjpwYXNz";
    }

    void unknownAndMalformedTokensAreRefused() {
        QFETCH(QString, authorization);
        // With an account and a live token in the database, a refusal can only come from the
        // header that is sent.
        signIn("tok@example.com");
        // The body is a valid empty request and the token argument is left empty, so the header
        // from the table is the only thing under test.
        const Reply reply = m_client->request("POST", "/v1/sync", wire::toJson(wire::SyncRequest{}).dump(), {},
                                              {{"Authorization", authorization.toStdString()}});
        QCOMPARE(reply.status, 401);
        QCOMPARE(QString::fromStdString(reply.body), errorBody("missing or unknown token"));
    }

    void aBodyOverSixteenMebibytesIsRefused() {
        const Session session = signIn("big@example.com");
        // One byte over the limit. The body is nothing but spaces, which would be malformed JSON
        // with status 400 if it were parsed, so 413 shows that the size is judged first.
        const Reply tooBig =
            m_client->request("POST", "/v1/sync", std::string(16 * 1024 * 1024 + 1, ' '), session.token);
        QCOMPARE(tooBig.status, 413);
        QCOMPARE(QString::fromStdString(tooBig.body), errorBody("request body too large"));
        // Exactly at the limit is still read (and then judged as JSON).
        std::string atLimit = wire::toJson(wire::SyncRequest{}).dump();
        // JSON allows spaces after the value, so the padded request still parses and fills the
        // limit to the byte.
        atLimit.append(16 * 1024 * 1024 - atLimit.size(), ' ');
        QCOMPARE(m_client->request("POST", "/v1/sync", atLimit, session.token).status, 200);
    }

private:
    // Goes through the whole sign-in and throws when a step fails, because QCOMPARE returns
    // without a value and cannot be used in a function that returns a Session. Each call spends
    // one of the three code requests that an address has in fifteen minutes.
    Session signIn(const std::string &email) {
        const Reply asked = m_client->post("/v1/auth/request", {{"email", email}});
        if (asked.status != 200)
            throw std::runtime_error("code request answered " + std::to_string(asked.status));
        const Reply verified = verify(email, m_server->latestCode(QString::fromStdString(email)).toStdString());
        if (verified.status != 200)
            throw std::runtime_error("verify answered " + std::to_string(verified.status));
        const json body = verified.parsed();
        return {body["token"], body["account_id"], body["created"]};
    }

    // Returns the reply unchecked, since callers expect a success in some places and a refusal in
    // others.
    Reply verify(const std::string &email, const std::string &code) {
        return m_client->post("/v1/auth/verify", {{"email", email}, {"code", code}, {"device_name", "desktop"}});
    }

    // Wrong, expired, used and unknown codes share this one answer. A failed check here marks the
    // test as failed but returns only from the helper, so the calling test goes on.
    static void expectRefused(const Reply &reply) {
        QCOMPARE(reply.status, 401);
        QCOMPARE(QString::fromStdString(reply.body), errorBody("wrong or expired code"));
    }

    // The wait is checked against a range because it shrinks with the time that passes between the
    // requests and cannot be predicted to the second.
    static void expectLimited(const Reply &reply, int minSeconds, int maxSeconds) {
        QCOMPARE(reply.status, 429);
        QCOMPARE(reply.parsed()["error"].is_string(), true);
        bool ok = false;
        const int retryAfter = QString::fromStdString(reply.headers.find("Retry-After")->second).toInt(&ok);
        QVERIFY(ok);
        // Prints the number, since a plain QVERIFY would only say that the condition was false.
        QVERIFY2(retryAfter >= minSeconds && retryAfter <= maxSeconds, qPrintable(QString::number(retryAfter)));
    }

    // Changes the server's stored state directly, to move time-bound records into the past.
    void runSql(const QString &sql) {
        if (!m_postgresDatabase.isEmpty()) {
            QVERIFY(m_cluster->run(m_postgresDatabase, sql));
            return;
        }
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_server->databasePath()).constData(), &db), SQLITE_OK);
        // The running server uses the same file, so a lock it holds is waited for up to 30 seconds
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 30000);
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // Closed before the result is checked, because a failing QCOMPARE returns at once and
        // would leave the handle open.
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
    }

    // Members are destroyed in reverse order, so the client goes before the server and the server
    // before the cluster that holds its database.
    std::unique_ptr<PostgresCluster> m_cluster;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<SyncServerClient> m_client;
    // Name of the current test's database, or empty while the test runs on SQLite.
    QString m_postgresDatabase;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestSyncServer)
#include "tst_sync_server.moc"
