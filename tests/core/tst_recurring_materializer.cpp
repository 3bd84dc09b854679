/*
 * Checks the pass that turns recurring rules into ordinary expense rows for the last sixty days up
 * to today and asks for a sync once it has written something. The tests use a real SQLite file in
 * a temporary folder and a fake clock, which must be set before rules are added or a pass runs.
 * Each occurrence has an id computed from its rule and day; a repeated pass relies on it to find
 * what is already recorded, and the tests use the same ids to read the rows back.
 */
#include "app_database_fixture.h"
#include "core/db/app_database.h"
#include "core/sync/sync_scheduler.h"
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "core/utils/recurring_materializer.h"
#include "support/scoped_time_zone.h"

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace braskfin;
using braskfin::test::ScopedTimeZone;

namespace {

// Counts requests and starts no sync. A pass that wrote rows is expected to add exactly one; a
// pass that wrote nothing, or failed, adds none.
class CountingSync : public SyncScheduler {
public:
    void scheduleSync() override { ++requests; }
    int requests = 0;
};

// Every statement the connection runs, recorded on the database's worker thread.
struct StatementLog {
    std::mutex mutex;
    QStringList statements;

    // Has the signature SQLite expects of a trace callback, hence static with the log handed in as
    // context. For a statement event the last argument is the SQL text.
    static int record(unsigned type, void *context, void *, void *sql) {
        if (type == SQLITE_TRACE_STMT) {
            auto *log = static_cast<StatementLog *>(context);
            // The callback runs on the database's worker thread while the test thread calls
            // taken(), so both take the lock.
            const std::lock_guard lock(log->mutex);
            log->statements << QString::fromUtf8(static_cast<const char *>(sql));
        }
        return 0;
    }
    QStringList taken() {
        const std::lock_guard lock(mutex);
        // Hands over the list and leaves an empty one behind under the same lock, so no statement
        // is lost or returned twice.
        return std::exchange(statements, {});
    }
};

// A store in a temporary folder and a materializer over it.
struct Fixture {
    // The order of the members matters. The folder must exist before the database opens its file,
    // and it is removed only after the database has been destroyed.
    QTemporaryDir dir;
    AppDatabase db{dir.filePath(QStringLiteral("braskfin.sqlite"))};
    CountingSync sync;
    // The materializer reaches both through callbacks that capture this, so the fixture has to
    // stay where it was built.
    RecurringMaterializer materializer{[this]() -> AppDatabase & { return db; },
                                       [this]() -> SyncScheduler & { return sync; }};

    // Returns the rule as read back from the store, including the fields the store fills in, so
    // tests can compare whole rows. Note and tag are set in order to show that they are copied to
    // the occurrences.
    Expense addRule(const QString &id, const QString &spentOn, const QString &recurrence,
                    std::optional<QString> until = std::nullopt) {
        test::await(db.upsertExpense(ExpensesCompanion{
            .id = id,
            .title = QStringLiteral("Rent"),
            .note = QStringLiteral("flat 12"),
            .amountMinor = qint64(4'500'000),
            .currency = QStringLiteral("USD"),
            .tagId = std::optional<QString>(QStringLiteral("7a000001-0000-4000-8000-000000000003")),
            .spentOn = spentOn,
            .recurrence = recurrence,
            .recurrenceUntil = until,
        }));
        return test::await(db.expensesByIdsOnce({id})).value(0);
    }

    // Waits for the whole pass. An error inside it is thrown here, which the tests of failed
    // passes depend on.
    void run() { test::await(materializer.run()); }

    // The recorded occurrences of these rules up to today, deleted ones included, in date order.
    QList<Expense> occurrences(const QList<Expense> &rules) {
        QStringList ids;
        for (const Expense &rule : rules) {
            const QDate today = Dates::dateFromKey(Dates::today());
            // Asks for every day since the rule began, not only for the window, so a row recorded
            // too early would show up. A rule from 7 January 2020 means 1,622 ids on 15 June 2024;
            // days without a row are simply missing from the answer.
            for (QDate d = Dates::dateFromKey(rule.spentOn); d <= today; d = d.addDays(1))
                ids << occurrenceId(rule.id, Dates::key(d));
        }
        QList<Expense> rows = test::await(db.expensesByIdsOnce(ids));
        // Date keys are written year first with fixed widths, so comparing them as text puts them
        // in date order.
        std::sort(rows.begin(), rows.end(), [](const Expense &a, const Expense &b) { return a.spentOn < b.spentOn; });
        return rows;
    }

    QStringList occurrenceDates(const QList<Expense> &rules) {
        QStringList dates;
        for (const Expense &row : occurrences(rules))
            dates << row.spentOn;
        return dates;
    }
};

QDateTime localAt(const char *iso) {
    // ISO text without an offset is read as local time, so the zone in force at this call decides
    // which instant it means.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

} // namespace

class TestRecurringMaterializer : public QObject {
    Q_OBJECT
private slots:
    // The expected ids are fixed text, not computed by the test. If the way of building them
    // changed, rows already stored would no longer be recognised and a pass would record them a
    // second time.
    void occurrenceIdsAreVersion5NameBasedUuids_data() {
        QTest::addColumn<QString>("ruleId");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short rule id") << "r"
                                       << "2024-05-31"
                                       << "bc12bb20-d565-54ba-bfa7-553c0bef2578";
        QTest::newRow("uuid rule id") << "7f3c1e2a-4b5d-4e6f-8a9b-0c1d2e3f4a5b"
                                      << "2024-05-01"
                                      << "bed8aa77-3237-523e-92f9-363b03ee5c24";
        // A rule id outside ASCII shows that the bytes hashed are UTF-8; another encoding would
        // give a different id.
        QTest::newRow("name as UTF-8") << QStringLiteral(u"рента") << "2024-06-01"
                                       << "0f62c2f0-2ae1-531c-a182-079e0fce0125";
    }
    void occurrenceIdsAreVersion5NameBasedUuids() {
        QFETCH(QString, ruleId);
        QFETCH(QString, day);
        QFETCH(QString, expected);
        QCOMPARE(occurrenceId(ruleId, day), expected);
    }

    void recordsEachOccurrenceOfTheWindowOnce() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        // 45 days before 15 June is 1 May, well inside the sixty days. The monthly rule therefore
        // has two occurrences, 1 May and 1 June, and the first date of the rule counts as one of
        // them.
        const Expense rule =
            f.addRule("rent", Dates::key(clock.now().addDays(-45)), "monthly", QStringLiteral("2025-12-31"));
        QCOMPARE(rule.spentOn, QStringLiteral("2024-05-01"));
        // Moves time on so that the rows get a later update time than the rule. Copying the rule's
        // own time would then be noticed.
        clock.advance(1000);

        f.run();
        QCOMPARE(f.sync.requests, 1);
        QList<Expense> expected;
        for (const QString day : {"2024-05-01", "2024-06-01"}) {
            // Starts from a copy of the rule, so title, note, amount, currency and tag must match
            // it. An occurrence has its own id and day, is no rule itself and waits to be synced.
            Expense row = rule;
            row.id = occurrenceId(u"rent", day);
            row.spentOn = day;
            row.recurrence = QStringLiteral("none");
            row.recurrenceUntil = std::nullopt;
            row.updatedAtMs = nowMs();
            row.pending = true;
            expected << row;
        }
        QCOMPARE(f.occurrences({rule}), expected);
        // The rule stays as it was; a pass only adds rows beside it.
        QCOMPARE(test::await(f.db.expensesByIdsOnce({rule.id})), QList<Expense>{rule});

        // An hour later the same rows must come back with their old update time. A pass that wrote
        // them again would change that time and ask for another sync.
        clock.advance(3'600'000);
        f.run();
        QCOMPARE(f.occurrences({rule}), expected);
        QCOMPARE(f.sync.requests, 1);
        QVERIFY(!f.materializer.isRunning());
    }

    // A missing tag must stay missing and not become an empty string. The rule starts today, which
    // also shows that today belongs to the window.
    void occurrenceWithoutATagKeepsNoTag() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        test::await(f.db.upsertExpense(ExpensesCompanion{.id = QStringLiteral("gym"),
                                                         .title = QStringLiteral("Gym"),
                                                         .amountMinor = qint64(250'000),
                                                         .currency = QStringLiteral("RUB"),
                                                         .spentOn = QStringLiteral("2024-06-15"),
                                                         .recurrence = QStringLiteral("yearly")}));
        f.run();
        const QList<Expense> rows = test::await(f.db.expensesByIdsOnce({occurrenceId(u"gym", u"2024-06-15")}));
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows[0].tagId);
        QCOMPARE(rows[0].currency, QStringLiteral("RUB"));
    }

    // A soft-deleted row keeps its id in the table, and that is what stops the next pass from
    // recording it again. Without this a user could not get rid of a single occurrence.
    void deletedOccurrenceIsNotRecreated() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        const Expense rule = f.addRule("rent", "2024-05-01", "monthly");
        f.run();
        const QString deletedId = occurrenceId(u"rent", u"2024-06-01");
        test::await(f.db.softDeleteExpense(deletedId));
        const QList<Expense> before = f.occurrences({rule});

        clock.advance(60'000);
        f.run();
        QCOMPARE(f.occurrences({rule}), before);
        QVERIFY(f.occurrences({rule}).last().deleted);
        QCOMPARE(f.sync.requests, 1);
    }

    // The end on 20 May cuts the series after the 15th, as the next date would be the 22nd,
    // although the window runs on to 15 June.
    void ruleThatEndedBeforeTodayStopsAtItsEnd() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        const Expense rule = f.addRule("lessons", "2024-05-01", "weekly", QStringLiteral("2024-05-20"));
        f.run();
        QCOMPARE(f.occurrenceDates({rule}), (QStringList{"2024-05-01", "2024-05-08", "2024-05-15"}));
    }

    // The window starts 60 × 86,400 seconds before now. From midnight on 15 June that is midnight
    // on 16 April, so an occurrence that day is kept; one second later it falls outside and the
    // first is the 23rd. In the Berlin row, sixty calendar days would start at 00:30 on 15
    // February and lose that day's occurrence.
    void windowReachesBackExactlySixtyDaysOfSeconds_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("ruleStart");
        QTest::addColumn<QString>("firstRecorded");
        QTest::newRow("midnight sixty days back is inside") << QByteArray("UTC") << "2024-06-15T00:00:00"
                                                            << "2024-04-16"
                                                            << "2024-04-16";
        QTest::newRow("a second later it is outside") << QByteArray("UTC") << "2024-06-15T00:00:01"
                                                      << "2024-04-16"
                                                      << "2024-04-23";
        QTest::newRow("first date long ago: only the window is filled") << QByteArray("UTC") << "2024-06-15T12:00:00"
                                                                        << "2020-01-07"
                                                                        << "2024-04-23";
        // Clocks went forward on 31 March, so 60 days of seconds reach back to 23:30 on 14 February.
        QTest::newRow("seconds, not calendar days, across a clock change")
            << QByteArray("Europe/Berlin") << "2024-04-15T00:30:00"
            << "2024-02-15"
            << "2024-02-15";
    }
    void windowReachesBackExactlySixtyDaysOfSeconds() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, ruleStart);
        QFETCH(QString, firstRecorded);
        // The zone comes before the clock because the time text is read as local time.
        ScopedTimeZone timeZone(zone.constData());
        ScopedFakeClock clock(QDateTime::fromString(now, Qt::ISODate));
        Fixture f;
        const Expense rule = f.addRule("w", ruleStart, "weekly");
        f.run();
        const QStringList dates = f.occurrenceDates({rule});
        QVERIFY(!dates.isEmpty());
        QCOMPARE(dates.first(), firstRecorded);
        // With n rows a week apart, the last lies 7 × (n − 1) days after the first, so a gap would
        // break the equation.
        QCOMPARE(dates.last(), Dates::key(Dates::dateFromKey(dates.first()).addDays(7 * (dates.size() - 1))));
        QVERIFY(dates.last() <= Dates::today());
    }

    void callDuringAPassReturnsAtOnce() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        const Expense rule = f.addRule("rent", "2024-05-01", "weekly");

        // Not awaited on purpose: the pass has started and is suspended in its database work. The
        // second call finds it running and must finish without waiting or starting a pass of its
        // own.
        QCoro::Task<> first = f.materializer.run();
        QVERIFY(f.materializer.isRunning());
        QCoro::Task<> second = f.materializer.run();
        QVERIFY(second.isReady());
        test::await(std::move(first));

        QVERIFY(!f.materializer.isRunning());
        // Weekly from 1 May to 12 June makes seven dates, recorded by the first pass alone, with a
        // single sync request.
        QCOMPARE(f.occurrenceDates({rule}).size(), 7);
        QCOMPARE(f.sync.requests, 1);
    }

    // One rule has not begun yet and the other ended long before the window. Neither gives
    // anything to look up, so reading the rules must be the only statement.
    void passWithNothingInTheWindowMakesOneQuery_data() {
        QTest::addColumn<QStringList>("ruleStarts"); // weekly rules; "until" after a '/' when there is one
        QTest::newRow("no rules") << QStringList{};
        QTest::newRow("rules outside the window") << QStringList{"2024-07-01", "2023-01-02/2023-12-31"};
    }
    void passWithNothingInTheWindowMakesOneQuery() {
        QFETCH(QStringList, ruleStarts);
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        // Declared before the fixture because the connection keeps a pointer to it; it must still
        // exist when the database is destroyed.
        StatementLog log;
        Fixture f;
        for (const QString &rule : ruleStarts) {
            const QStringList parts = rule.split(u'/');
            f.addRule(QStringLiteral("rule-") + parts[0], parts[0], "weekly",
                      parts.size() > 1 ? std::optional<QString>(parts[1]) : std::nullopt);
        }
        // Installed after the rules are in place, so their inserts do not count towards the one
        // statement.
        test::await(f.db.run(
            [&log](DbConnection &c) { sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementLog::record, &log); }));

        f.run();
        const QStringList statements = log.taken();
        QVERIFY2(statements.size() == 1, qPrintable(statements.join(u'\n')));
        QCOMPARE(f.sync.requests, 0);
    }

    // Occurrences are written one by one from the oldest, not in one transaction. The trigger
    // refuses 1 June, yet 1 May stays recorded and marked as pending.
    void failedWriteEndsThePassAndKeepsEarlierRows() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        Fixture f;
        const Expense rule = f.addRule("rent", "2024-05-01", "monthly");
        test::await(f.db.run([](DbConnection &c) {
            c.exec(QStringLiteral("CREATE TRIGGER refuse_june BEFORE INSERT ON expenses WHEN NEW.spent_on = "
                                  "'2024-06-01' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }));

        QVERIFY_THROWS_EXCEPTION(DatabaseError, f.run());
        QVERIFY(!f.materializer.isRunning());
        QCOMPARE(f.occurrenceDates({rule}), QStringList{"2024-05-01"});
        QVERIFY(f.occurrences({rule}).first().pending);
        QCOMPARE(f.sync.requests, 0);

        test::await(f.db.run([](DbConnection &c) { c.exec(QStringLiteral("DROP TRIGGER refuse_june")); }));
        // The next pass finds 1 May by its id, adds only the missing 1 June and then asks for the
        // sync.
        f.run();
        QCOMPARE(f.occurrenceDates({rule}), (QStringList{"2024-05-01", "2024-06-01"}));
        QCOMPARE(f.sync.requests, 1);
    }

    // Builds its parts by hand instead of using the fixture, because the damaged file has to exist
    // before the database object does.
    void failedPassClearsTheRunningFlagAndPassesTheErrorOn() {
        ScopedFakeClock clock(localAt("2024-06-15T12:00:00"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();

        AppDatabase db(path);
        CountingSync sync;
        RecurringMaterializer materializer([&]() -> AppDatabase & { return db; },
                                           [&]() -> SyncScheduler & { return sync; });
        // The second attempt matters most. If the first had left the running flag set, this call
        // would return at once without an error and the check would fail.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY_THROWS_EXCEPTION(DatabaseError, test::await(materializer.run()));
            QVERIFY(!materializer.isRunning());
        }
        QCOMPARE(sync.requests, 0);
    }
};

QTEST_GUILESS_MAIN(TestRecurringMaterializer)
#include "tst_recurring_materializer.moc"
