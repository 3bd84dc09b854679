#pragma once

#include "core/sync/sync_scheduler.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace braskfin {

class ClockTimer;
class SyncEngine;

// What the account card shows about the last exchange.
enum class SyncStatus { idle, syncing, ok, error, offline };

// Decides when the sync engine runs (now, after a burst of edits, every 20 seconds) and publishes the outcome.
class SyncController : public QObject, public SyncScheduler {
    Q_OBJECT
public:
    static constexpr qint64 DebounceMs = 3'000;
    static constexpr qint64 BackgroundPeriodMs = 20'000;

    explicit SyncController(SyncEngine &engine, QObject *parent = nullptr);
    // Stops both timers: no exchange starts after the controller is gone.
    ~SyncController() override;

    SyncStatus status() const { return m_status; }

    // The account card's line and its colour for a status.
    static QString statusText(SyncStatus status);
    static QColor statusColor(SyncStatus status);

    // One exchange now. Never throws: completes with the error's text when the exchange failed,
    // with nothing on success or when signed out (then the status is offline).
    QCoro::Task<std::optional<QString>> syncNow();

    // One syncNow() three seconds after the last call of a burst.
    void scheduleSync() override;

signals:
    void statusChanged(braskfin::SyncStatus status);

private:
    QCoro::Task<void> backgroundSync();
    void setStatus(SyncStatus status);

    SyncEngine &m_engine;
    SyncStatus m_status = SyncStatus::idle;
    ClockTimer *m_debounce;
    ClockTimer *m_background;
};

} // namespace braskfin
