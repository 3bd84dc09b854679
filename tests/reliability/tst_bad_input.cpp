// Malformed input at the edges: whatever a server answers and whatever file is found where the store should be,
// the program fails clearly and changes nothing.

#include "core/db/app_database.h"
#include "core/sync/api_client.h"
#include "core/sync/sync_engine.h"
#include "support/loopback_sync_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace braskfin;
using namespace braskfin::test;
using json = nlohmann::ordered_json;

namespace {

// Tests that must show a failed exchange left the store alone write this row first and compare the
// stored row with it afterwards.
const Expense localEdit{.id = "mine",
                        .title = "Unsent",
                        .amountMinor = 700,
                        .currency = "RUB",
                        .spentOn = "2026-02-01",
                        .updatedAtMs = 50,
                        .pending = true};

// The nested braces become a JSON object because every inner list is a pair that starts with a
// text. The wrong-type cases walk these members one by one, so a member left out here is not
// tested. The id is a parameter so that one list can hold two different rows, as with "e1" and
// "e2".
json validExpense(const std::string &id) {
    return {{"id", id},
            {"title", "Food"},
            {"note", ""},
            {"amount_minor", 12},
            {"currency", "RUB"},
            {"tag_id", nullptr},
            {"spent_on", "2026-01-02"},
            {"recurrence", "none"},
            {"recurrence_until", nullptr},
            {"updated_at_ms", 100},
            {"deleted", false}};
}
// The id "t1" is the one expectRefused looks for, so the two must change together.
json validTag() {
    return {{"id", "t1"},      {"name", "Food"},       {"color", "#FFAA00"}, {"icon", "food"},
            {"sort_order", 1}, {"updated_at_ms", 100}, {"deleted", false}};
}
json validWish() {
    return {{"id", "w1"},         {"title", "Lamp"},      {"note", ""},        {"amount_minor", 300},
            {"currency", "USD"},  {"priority", 2},        {"tag_id", nullptr}, {"planned_on", nullptr},
            {"purchased", false}, {"updated_at_ms", 100}, {"deleted", false}};
}

// A value of a JSON type the member never has.
json wrongTypeFor(const json &value) {
    // The null members of the sample rows are optional texts such as tag_id, for which a text
    // would be valid; a number is wrong for both a text and a null.
    if (value.is_string() || value.is_null())
        return json(7);
    // The number 1 rather than a text, so that a reader which takes numbers as truth values is
    // caught.
    if (value.is_boolean())
        return json(1);
    // What remains are the integers. The text holds a numeral, so a reader that converts "7" to 7
    // is caught too.
    return json("7");
}

// The cursor 9 differs from the "4" the refusing tests sign in with, so a cursor stored in spite
// of a failure shows.
QByteArray responseWith(const json &changes) {
    return QByteArray::fromStdString(json{{"changes", changes}, {"cursor", 9}}.dump());
}

} // namespace

// Each test builds its own fixture or store file, so no state passes from one data row to the
// next. The pattern is to write known rows, provoke the failure, then compare what is stored with
// what was there before.
class TestBadInput : public QObject {
    Q_OBJECT

    // Runs one exchange against `body` and checks that it failed and left the store exactly as it was.
    void expectRefused(LoopbackSyncFixture &f, const CannedResponse &answer) {
        f.server.respondWith(answer);
        bool failed = false;
        try {
            await(f.engine.syncNow());
        } catch (const std::exception &e) {
            // An exception with an empty message counts as no failure, because the caller would
            // have nothing to show.
            failed = QByteArray(e.what()).size() > 0;
        }
        // A failing check macro returns from this helper but not from its caller, so a test should
        // call the helper as its last step, as both callers do.
        QVERIFY2(failed, "the exchange did not fail");
        // Holds only if the caller signed in with cursor "4" and wrote localEdit beforehand.
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("4")));
        QCOMPARE(*f.expense("mine"), localEdit);
        // These are the ids of the good rows sent along with a bad one. Finding any of them would
        // mean that part of a refused answer was applied.
        QVERIFY(!f.expense("e1"));
        QVERIFY(!f.tag("t1"));
        QVERIFY(!f.wish("w1"));
    }

private slots:
    void badAnswersChangeNothing_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        const QByteArray type = "application/json";
        QTest::newRow("html") << QByteArray("text/html") << QByteArray("<html><body>Bad gateway</body></html>");
        QTest::newRow("empty") << type << QByteArray();
        // The first 60 bytes end right after the note member of the first row, so the text breaks
        // off inside an object.
        QTest::newRow("cut short") << type << responseWith({{"expenses", json::array({validExpense("e1")})}}).left(60);
        QTest::newRow("array") << type << QByteArray("[]");
        QTest::newRow("changes a text") << type << QByteArray(R"({"changes":"all","cursor":9})");
        QTest::newRow("cursor a text") << type << QByteArray(R"({"changes":{},"cursor":"9"})");
        QTest::newRow("more a text") << type << QByteArray(R"({"changes":{},"cursor":9,"more":"yes"})");
        QTest::newRow("a list an object") << type << QByteArray(R"({"changes":{"expenses":{}},"cursor":9})");
        QTest::newRow("a row a text") << type << QByteArray(R"({"changes":{"wishlist":["w1"]},"cursor":9})");
        // This is well-formed JSON that parses to a floating-point number, so the refusal has to
        // come from the check of the member's type or range, not from the parser.
        QTest::newRow("cursor beyond 64 bits") << type << QByteArray(R"({"changes":{},"cursor":1e300})");
        // Byte 0xC3 opens a two-byte sequence, but 0x28 cannot continue one. The body is written
        // out by hand because dump() throws on such text, so responseWith could not build it.
        QTest::newRow("invalid utf-8 in a title")
            << type
            << QByteArray("{\"changes\":{\"expenses\":[{\"id\":\"e1\",\"title\":\"F\xc3\x28\",\"amount_minor\":1,"
                          "\"currency\":\"RUB\",\"spent_on\":\"2026-01-01\",\"updated_at_ms\":1}]},\"cursor\":9}");
        // The raw string passes the escape on to the JSON parser unchanged; it names the first
        // half of a surrogate pair with no second half after it.
        QTest::newRow("lone surrogate escape")
            << type
            << QByteArray(R"({"changes":{"expenses":[{"id":"e1","title":"\ud800","amount_minor":1,)"
                          R"("currency":"RUB","spent_on":"2026-01-01","updated_at_ms":1}]},"cursor":9})");

        // Every member of every row kind, with a value of the wrong type, next to good rows.
        const std::pair<const char *, json> kinds[] = {
            {"tags", validTag()}, {"expenses", validExpense("e1")}, {"wishlist", validWish()}};
        // Gives 29 cases: 7 members of a tag, 11 of an expense and 11 of a wishlist row.
        for (const auto &[list, row] : kinds) {
            for (const auto &member : row.items()) {
                // A fresh copy per member keeps exactly one fault in the row, so the case name
                // tells which member was accepted if the test fails.
                json bad = row;
                bad[member.key()] = wrongTypeFor(member.value());
                json changes = {{"tags", json::array({validTag()})},
                                {"expenses", json::array({validExpense("e1")})},
                                {"wishlist", json::array({validWish()})}};
                // The bad row goes behind the good one of its list. For amount_minor the expenses
                // are a row with 12 followed by the same row with "7", so a reader that stores
                // rows as it goes would already have stored e1.
                changes[list].push_back(bad);
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 of wrong type").arg(list, member.key().c_str())))
                    << type << responseWith(changes);
            }
        }
        // The integers lie one step outside what a signed 64-bit value holds, or at 2^64.
        // 9223372036854775808 still fits an unsigned 64-bit value, so the parser keeps it as an
        // integer, while 18446744073709551616 turns into a floating-point number.
        for (const char *number :
             {"1e300", "-1e300", "9223372036854775808", "-9223372036854775809", "18446744073709551616"}) {
            for (const char *member : {"amount_minor", "updated_at_ms"}) {
                json row = validExpense("e1");
                row[member] = json::parse(number);
                QTest::newRow(qPrintable(QStringLiteral("%1 = %2").arg(member, number)))
                    << type << responseWith({{"expenses", json::array({row})}});
            }
        }
    }

    void badAnswersChangeNothing() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("4"));
        f.write(localEdit);
        expectRefused(f, {200, contentType, body});
    }

    void failedExchangesInARowLeaveTheClientSound_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("500") << QByteArray(R"({"error":"down"})") << 500;
        QTest::newRow("not json") << QByteArray("<html>") << 200;
        // Status 0 is not an HTTP status; it tells the test to leave the request unanswered.
        QTest::newRow("no answer within the time-out") << QByteArray() << 0;
    }

    // The failure reaches the engine while the network layer is still delivering the answer; the client it made
    // for the exchange goes away then, and must not take the answer's objects with it mid-delivery.
    void failedExchangesInARowLeaveTheClientSound() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("4"));
        f.write(localEdit);
        if (status == 0) {
            f.server.setHandler([](const RecordedRequest &) { return std::nullopt; });
            // Each unanswered exchange lasts the whole time-out, which is why that case runs 40
            // rounds, about 0.8 s, rather than 300.
            f.engine.setTransferTimeout(20);
        } else {
            f.server.respondWith({status, "application/json", body});
        }
        for (int i = 0; i < (status == 0 ? 40 : 300); ++i) {
            bool failed = false;
            try {
                // The same engine serves all the rounds, so whatever one failure leaves behind
                // meets the next exchange.
                await(f.engine.syncNow());
            } catch (const std::exception &) {
                failed = true;
            }
            QVERIFY(failed);
        }
        QCOMPARE(*f.expense("mine"), localEdit);
    }

    // A detour through floating point would show here: 9223372036854775807 has no exact double and
    // would come back as 9223372036854775808.
    void extremeButValidNumbersArriveExactly() {
        LoopbackSyncFixture f;
        f.signIn();
        json row = validExpense("e1");
        row["amount_minor"] = std::numeric_limits<int64_t>::max();
        row["updated_at_ms"] = std::numeric_limits<int64_t>::max();
        json negative = validExpense("e2");
        negative["amount_minor"] = std::numeric_limits<int64_t>::min();
        f.server.respondWith({200, "application/json", responseWith({{"expenses", json::array({row, negative})}})});
        await(f.engine.syncNow());
        QCOMPARE(f.expense("e1")->amountMinor, std::numeric_limits<qint64>::max());
        QCOMPARE(f.expense("e1")->updatedAtMs, std::numeric_limits<qint64>::max());
        QCOMPARE(f.expense("e2")->amountMinor, std::numeric_limits<qint64>::min());
    }

    void millionRowsAreRefusedBeforeBeingRead() {
        // Each row is as short as a valid row can be, so a million of them is still about 90 MB.
        QByteArray body = R"({"changes":{"expenses":[)";
        // A row with a six-digit id takes 90 bytes and a comma, so a million rows make about 91 MB
        // and the buffer need not grow while it is filled.
        body.reserve(100000000);
        for (int i = 0; i < 1000000; ++i) {
            if (i > 0)
                body += ',';
            body += "{\"id\":\"" + QByteArray::number(i) +
                    "\",\"title\":\"\",\"amount_minor\":1,\"currency\":\"R\",\"spent_on\":\"\",\"updated_at_ms\":1}";
        }
        body += R"(]},"cursor":9})";
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("4"));
        f.write(localEdit);
        f.server.respondWith({200, "application/json", body});
        // Gives up this function's share of the bytes before the exchange, which needs memory of
        // its own for the answer.
        body.clear();
        bool refused = false;
        try {
            // Only the size error is caught. A parse error or a time-out would leave the test as
            // an unexpected exception, so the refusal must have the right cause.
            await(f.engine.syncNow());
        } catch (const ResponseTooLargeError &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(f.value(SyncEngine::CursorKey), std::optional(QStringLiteral("4")));
        QCOMPARE(*f.expense("mine"), localEdit);
        QVERIFY(!f.expense("0"));
    }

    // The body is a million zeros with commas, about 2 MB. A number is not a row, so the first
    // entry is already wrong.
    void millionEntriesUnderTheLimitFailOnTheFirstBadOne() {
        QByteArray body = R"({"changes":{"tags":[)";
        for (int i = 0; i < 1000000; ++i)
            body += i == 0 ? "0" : ",0";
        body += R"(]},"cursor":9})";
        LoopbackSyncFixture f;
        f.signIn(QStringLiteral("4"));
        f.write(localEdit);
        expectRefused(f, {200, "application/json", body});
    }

    void unusableStoreFilesAreLeftAsTheyWere_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("kind");
        QTest::newRow("cut to half") << "half" << int(DatabaseError::Kind::Damaged);
        QTest::newRow("header overwritten") << "header" << int(DatabaseError::Kind::NotADatabase);
        QTest::newRow("page in the middle overwritten") << "page" << int(DatabaseError::Kind::Damaged);
        QTest::newRow("from a newer version") << "newer" << int(DatabaseError::Kind::NewerVersion);
    }

    void unusableStoreFilesAreLeftAsTheyWere() {
        QFETCH(QString, damage);
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
        {
            // The inner scope closes the connection before the file is changed as plain bytes. The
            // 400 rows with titles of 200 characters fill many pages, so the middle of the file
            // lies well past the header.
            DbConnection c(path);
            for (int i = 0; i < 400; ++i)
                c.writeRow(Expense{.id = QStringLiteral("e%1").arg(i),
                                   .title = QString(200, u'x'),
                                   .amountMinor = i,
                                   .currency = "RUB",
                                   .spentOn = "2026-01-01",
                                   .updatedAtMs = i});
            if (damage == QLatin1String("newer"))
                c.exec(QStringLiteral("PRAGMA user_version = 99"));
            // Leaving write-ahead mode moves everything into the main file and removes the "-wal"
            // file. Without it the bytes compared below might not be the whole store, and the last
            // check could find a log left over from this setup.
            c.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The file opens at position 0, so the header case overwrites the first 100 bytes, which
        // are the whole SQLite header. The "newer" case was prepared through SQL above and has no
        // branch here.
        if (damage == QLatin1String("half"))
            QVERIFY(file.resize(file.size() / 2));
        else if (damage == QLatin1String("header"))
            file.write(QByteArray(100, '\0'));
        else if (damage == QLatin1String("page")) {
            file.seek(file.size() / 2);
            file.write(QByteArray(4096, '\x5a'));
        }
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken after the damage and after the close that flushed it, so it is the state the store
        // must leave untouched.
        const QByteArray before = file.readAll();
        file.close();

        AppDatabase db(path);
        bool refused = false;
        try {
            // The refusal is expected from the first query; the constructor stands outside the
            // try, so an exception from there would fail the test.
            await(db.allExpensesOnce());
        } catch (const DatabaseError &e) {
            refused = true;
            QCOMPARE(int(e.kind()), kind);
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
        QVERIFY(refused);
        // Closing comes before the comparison so that anything the store writes on its way out is
        // seen as well.
        db.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_bad_input.moc"
