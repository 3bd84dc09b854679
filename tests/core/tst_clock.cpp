/*
 * Checks the replaceable app clock: while a ScopedFakeClock exists, time moves only through
 * advance(), which also fires the timers made by appClock(). Its end brings the system clock back.
 */
#include "core/utils/clock.h"

#include <QTest>

using namespace braskfin;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void timersFireInDueOrderAtTheirDueTime() {
        ScopedFakeClock fake(QDateTime::fromMSecsSinceEpoch(1'000'000));
        QObject owner;
        std::vector<std::pair<int, qint64>> fired;
        // Created before the earlier timer, so firing in creation order would fail the test.
        ClockTimer *late = appClock().createTimer(&owner);
        ClockTimer *early = appClock().createTimer(&owner);
        late->setSingleShot(true);
        early->setSingleShot(true);
        connect(late, &ClockTimer::timeout, [&] { fired.emplace_back(2, nowMs()); });
        connect(early, &ClockTimer::timeout, [&] { fired.emplace_back(1, nowMs()); });
        late->start(3000);
        early->start(1000);

        fake.advance(2999);
        QCOMPARE(fired.size(), size_t(1));
        // During a callback the clock shows the timer's due time, 1'000'000 + 1000, not the
        // 1'002'999 that advance() ends at.
        QCOMPARE(fired[0], std::make_pair(1, qint64(1'001'000)));
        fake.advance(1);
        QCOMPARE(fired.size(), size_t(2));
        QCOMPARE(fired[1], std::make_pair(2, qint64(1'003'000)));
        QVERIFY(!late->isActive());
    }

    void repeatingTimerFiresOncePerIntervalAndStops() {
        ScopedFakeClock fake(QDateTime::fromMSecsSinceEpoch(0));
        QObject owner;
        int count = 0;
        ClockTimer *t = appClock().createTimer(&owner);
        connect(t, &ClockTimer::timeout, [&] {
            if (++count == 3)
                t->stop();
        });
        t->start(20'000);
        // Five intervals fit into this step, but the handler stops the timer at the third, at
        // 60'000. The clock still goes on to 100'000.
        fake.advance(100'000);
        QCOMPARE(count, 3);
        QCOMPARE(nowMs(), qint64(100'000));
    }

    void restoresTheSystemClock() {
        {
            ScopedFakeClock fake(QDateTime::fromMSecsSinceEpoch(5));
            QCOMPARE(nowMs(), qint64(5));
        }
        // This bound lies in September 2020, far above the fake's 5 ms.
        QVERIFY(nowMs() > 1'600'000'000'000);
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
