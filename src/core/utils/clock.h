#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace braskfin {

class ClockTimer;

// The one source of time: wall-clock milliseconds, local date-time and timers measured on it.
// Tests install a FakeClock and move time forward instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the Unix epoch, rounded down.
    virtual qint64 nowMs() const = 0;
    // The current instant as a local date-time.
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // A stopped one-shot or repeating timer that runs on this clock's time, owned by `parent`.
    virtual ClockTimer *createTimer(QObject *parent) = 0;
};

// A timer made by a Clock; the same surface as a QTimer, so callers need not know which clock runs.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(qint64 intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;

signals:
    void timeout();
};

// The process clock; the system clock unless a test installed another one.
Clock &appClock();
// Installs `clock` as the process clock (nullptr restores the system clock). Not owned.
void setAppClock(Clock *clock);

// Shorthand for appClock().nowMs(): every change time the program writes comes from here.
qint64 nowMs();

// A clock whose time moves only when told; its timers fire during advance() in due order.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 startMs = 0);
    explicit FakeClock(const QDateTime &start) : FakeClock(start.toMSecsSinceEpoch()) {}
    ~FakeClock() override;

    qint64 nowMs() const override { return m_nowMs; }
    ClockTimer *createTimer(QObject *parent) override;

    void setNow(const QDateTime &at) { m_nowMs = at.toMSecsSinceEpoch(); }
    // Moves time forward by `ms`, firing every timer that falls due on the way, each at its due time.
    void advance(qint64 ms);
    void advanceTo(const QDateTime &at) { advance(at.toMSecsSinceEpoch() - m_nowMs); }

private:
    friend class FakeClockTimer;
    qint64 m_nowMs;
    std::shared_ptr<struct FakeClockState> m_state;
};

// Installs a FakeClock for the lifetime of the guard (tests).
class ScopedFakeClock : public FakeClock {
public:
    explicit ScopedFakeClock(const QDateTime &start) : FakeClock(start) { setAppClock(this); }
    ~ScopedFakeClock() override { setAppClock(nullptr); }
};

} // namespace braskfin
