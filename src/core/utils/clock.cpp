/*
 * Provides the process-wide clock and its timers, either real ones on top of QTimer or fake ones
 * that move only when told to. Code asks appClock() for the time and for timers, and setAppClock()
 * swaps what it gets. A FakeClock and its timers share a registry, which advance() searches to
 * fire due timers in order of time.
 */
#include "core/utils/clock.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace braskfin {

namespace {

class SystemTimer : public ClockTimer {
public:
    explicit SystemTimer(QObject *parent) : ClockTimer(parent), m_timer(this)
    {
        // Qt's default coarse timers may be off by 5 percent, which is 72 minutes on a one-day
        // interval.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    // QTimer takes an int, so longer intervals are capped at INT_MAX milliseconds, about 24.8
    // days, and negative ones become 0.
    void start(qint64 intervalMs) override { m_timer.start(static_cast<int>(std::clamp<qint64>(intervalMs, 0, INT_MAX))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }

private:
    QTimer m_timer;
};

class SystemClock : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    ClockTimer *createTimer(QObject *parent) override { return new SystemTimer(parent); }
};

SystemClock systemClock;
Clock *currentClock = &systemClock;

} // namespace

Clock &appClock() { return *currentClock; }

// Null restores the system clock, so currentClock is never null. The clock is not owned and must
// live until it is replaced; timers already created stay with the clock that made them.
void setAppClock(Clock *clock) { currentClock = clock ? clock : &systemClock; }

qint64 nowMs() { return currentClock->nowMs(); }

// Held jointly by the clock and its timers, so a timer destroyed after its clock can still remove
// itself from the list.
struct FakeClockState {
    std::vector<class FakeClockTimer *> timers;
};

class FakeClockTimer : public ClockTimer {
public:
    FakeClockTimer(FakeClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock), m_state(clock->m_state)
    {
        m_state->timers.push_back(this);
    }
    ~FakeClockTimer() override { std::erase(m_state->timers, this); }

    void start(qint64 intervalMs) override
    {
        m_interval = std::max<qint64>(intervalMs, 0);
        m_dueMs = m_clock->nowMs() + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }

    qint64 dueMs() const { return m_dueMs; }

    // State is updated before the signal, so a handler may stop or restart the timer and have the
    // last word. A repeating timer steps on from its due time, by at least 1 ms; with a step of 0
    // it would stay due and advance() would never finish.
    void fire()
    {
        if (m_singleShot)
            m_active = false;
        else
            m_dueMs += std::max<qint64>(m_interval, 1);
        emit timeout();
    }

private:
    FakeClock *m_clock;
    std::shared_ptr<FakeClockState> m_state;
    qint64 m_interval = 0;
    qint64 m_dueMs = 0;
    bool m_active = false;
    bool m_singleShot = false;
};

FakeClock::FakeClock(qint64 startMs) : m_nowMs(startMs), m_state(std::make_shared<FakeClockState>()) {}

FakeClock::~FakeClock() = default;

ClockTimer *FakeClock::createTimer(QObject *parent) { return new FakeClockTimer(this, parent); }

// Starting at 0 with a repeating 30 ms timer and a single-shot one at 50 ms, advance(100) fires at
// 30, 50, 60 and 90, then sets the time to 100.
void FakeClock::advance(qint64 ms)
{
    const qint64 target = m_nowMs + std::max<qint64>(ms, 0);
    for (;;) {
        // Searched afresh each round because a handler may add, stop or delete timers. Of timers
        // due together, the one created first fires first.
        FakeClockTimer *next = nullptr;
        for (FakeClockTimer *t : m_state->timers) {
            if (t->isActive() && t->dueMs() <= target && (!next || t->dueMs() < next->dueMs()))
                next = t;
        }
        if (!next)
            break;
        // Set before firing, so a handler reads the due time as now and timers it starts count
        // from there.
        m_nowMs = std::max(m_nowMs, next->dueMs());
        next->fire();
    }
    m_nowMs = target;
}

} // namespace braskfin
