/*
 * Checks the conversion between dates and "yyyy-MM-dd" keys, the bounds of a month and the current
 * day. Keys stand for local calendar days, so the tests that depend on an offset or a clock change
 * set their own time zone, and the one for today sets a fake clock. Parsing is strict: an accepted
 * text is exactly the key its date would give.
 */
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "support/scoped_time_zone.h"

#include <QTest>

using namespace braskfin;
using braskfin::test::ScopedTimeZone;

namespace {

// Built in the machine's local time zone, with midnight as the default time.
QDateTime local(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

} // namespace

class TestDates : public QObject {
    Q_OBJECT
private slots:
    void key_data() {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("expected");
        QTest::newRow("midnight") << local(2024, 7, 9) << "2024-07-09";
        QTest::newRow("last minute of the day") << local(2024, 7, 9, 23, 59) << "2024-07-09";
        QTest::newRow("single-digit month and day") << local(2024, 3, 5, 12) << "2024-03-05";
        QTest::newRow("new year's eve") << local(2025, 12, 31, 18) << "2025-12-31";
        // Years are padded to four digits, while a fifth digit is kept as it is.
        QTest::newRow("three-digit year") << local(999, 1, 2) << "0999-01-02";
        QTest::newRow("five-digit year") << local(10000, 1, 1) << "10000-01-01";
    }
    void key() {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, expected);
        QCOMPARE(Dates::key(dateTime), expected);
        // The overload for a plain date has to agree with the one for a date and time.
        QCOMPARE(Dates::key(dateTime.date()), expected);
    }

    void keyUsesTheLocalDayOfAnInstant() {
        ScopedTimeZone tokyo("Asia/Tokyo");
        // Tokyo is nine hours ahead of UTC, so 20:00 on the 9th is 05:00 on the 10th there, and
        // the key must name the 10th.
        const QDateTime eveningUtc(QDate(2024, 7, 9), QTime(20, 0), Qt::UTC);
        QCOMPARE(Dates::key(eveningUtc), QStringLiteral("2024-07-10"));
    }

    void keysSortAsTextInDateOrder() {
        // The padding matters at the first pair: "0999-12-31" sorts before "1000-01-01", but
        // "999-12-31" would sort after it. The order holds up to year 9999, as "10000-01-01" sorts
        // before "2024-09-30".
        const QList<QDate> days{QDate(999, 12, 31),  QDate(1000, 1, 1), QDate(2024, 9, 30), QDate(2024, 10, 1),
                                QDate(2024, 12, 31), QDate(2025, 1, 1), QDate(2025, 1, 10), QDate(2025, 2, 1)};
        for (qsizetype i = 1; i < days.size(); ++i)
            QVERIFY2(Dates::key(days[i - 1]) < Dates::key(days[i]), qPrintable(Dates::key(days[i])));
    }

    void todayReadsTheAppClock() {
        ScopedFakeClock clock(local(2024, 7, 9, 23, 59));
        QCOMPARE(Dates::today(), QStringLiteral("2024-07-09"));
        // One minute after 23:59 is midnight, which already belongs to the next day.
        clock.advance(60'000);
        QCOMPARE(Dates::today(), QStringLiteral("2024-07-10"));
    }

    void monthBounds_data() {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // The end is the midnight that begins the last day, not the month's last instant. A time
        // later on the 29th is therefore past it, so compare days and not times against this
        // bound.
        QTest::newRow("leap February") << local(2024, 2, 10, 15) << local(2024, 2, 1) << local(2024, 2, 29);
        QTest::newRow("leap February, last day")
            << local(2024, 2, 29, 23, 59) << local(2024, 2, 1) << local(2024, 2, 29);
        QTest::newRow("common February") << local(2025, 2, 1) << local(2025, 2, 1) << local(2025, 2, 28);
        // Years divisible by 100 are leap years only when 400 divides them too: 1900 has 28 days
        // in February, 2000 has 29.
        QTest::newRow("century not leap") << local(1900, 2, 3) << local(1900, 2, 1) << local(1900, 2, 28);
        QTest::newRow("four centuries leap") << local(2000, 2, 3) << local(2000, 2, 1) << local(2000, 2, 29);
        QTest::newRow("December") << local(2024, 12, 15) << local(2024, 12, 1) << local(2024, 12, 31);
        QTest::newRow("thirty-day month") << local(2024, 4, 30, 8) << local(2024, 4, 1) << local(2024, 4, 30);
        QTest::newRow("evening of the 31st") << local(2025, 1, 31, 18) << local(2025, 1, 1) << local(2025, 1, 31);
    }
    void monthBounds() {
        QFETCH(QDateTime, dateTime);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QCOMPARE(Dates::monthStart(dateTime), start);
        QCOMPARE(Dates::monthEnd(dateTime), end);
    }

    void monthStartInAZoneWhoseMidnightIsSkipped() {
        // Chile moves its clocks from 00:00 to 01:00 on 8 September 2024, so that day starts at 01:00.
        ScopedTimeZone santiago("America/Santiago");
        const QDateTime start = Dates::monthStart(local(2024, 9, 20));
        // The change comes a week later, so the first of the month still starts at 00:00.
        QCOMPARE(start.date(), QDate(2024, 9, 1));
        QCOMPARE(start.time(), QTime(0, 0));
        const QDateTime eighth = Dates::parseKey(u"2024-09-08");
        // Asking for 00:00 on this day names a time that doesn't exist; the key must still parse,
        // to the first moment of the day.
        QVERIFY(eighth.isValid());
        QCOMPARE(Dates::key(eighth), QStringLiteral("2024-09-08"));
        QCOMPARE(eighth.time(), QTime(1, 0));
        // From 01:00 on the 8th to 00:00 on the 9th is 23 hours, so adding 24 hours to a day's
        // start doesn't reliably give the next day's start.
        QCOMPARE(eighth.secsTo(Dates::parseKey(u"2024-09-09")), 23 * 3600);
    }

    void parseKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("ordinary") << "2024-05-31" << QDate(2024, 5, 31);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("padded year") << "0999-01-02" << QDate(999, 1, 2);
        QTest::newRow("five-digit year") << "10000-01-01" << QDate(10000, 1, 1);
        // Well-formed text isn't enough; the day has to exist in the calendar.
        QTest::newRow("not a leap year") << "2023-02-29" << QDate();
        QTest::newRow("month 13") << "2024-13-01" << QDate();
        QTest::newRow("day 0") << "2024-01-00" << QDate();
        QTest::newRow("unpadded month") << "2024-5-31" << QDate();
        // Refused although key() accepts the year 999, because the key for it is written
        // "0999-01-02".
        QTest::newRow("short year") << "999-01-02" << QDate();
        QTest::newRow("with a time") << "2024-05-31T00:00" << QDate();
        QTest::newRow("signed year") << "+2024-05-31" << QDate();
        QTest::newRow("letters") << "abcd-ef-gh" << QDate();
        QTest::newRow("slashes") << "2024/05/31" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void parseKey() {
        QFETCH(QString, key);
        QFETCH(QDate, expected);
        QCOMPARE(Dates::dateFromKey(key), expected);
        const QDateTime midnight = Dates::parseKey(key);
        // Both parsers must accept and refuse the same texts; a refusal is an invalid value, not
        // an exception.
        QCOMPARE(midnight.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(midnight, QDateTime(expected, QTime(0, 0)));
            // Formatting the result has to give back the same text, so a day has just one accepted
            // spelling.
            QCOMPARE(Dates::key(midnight), key);
        }
    }
};

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
