/*
 * Starts exchanges from a direct call, a one-shot timer armed by scheduleSync() and a repeating
 * timer, and reports through one status and its signal. The direct path shows each stage, while
 * the background path reports only success. Both paths are coroutines that may outlive the
 * controller, so they check a guarded pointer after an await before touching members; the engine
 * must outlive them.
 */
#include "core/sync/sync_controller.h"

#include "core/sync/sync_engine.h"
#include "core/utils/clock.h"

#include <QPointer>

namespace braskfin {

SyncController::SyncController(SyncEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_debounce(appClock().createTimer(this))
    , m_background(appClock().createTimer(this)) {
    m_debounce->setSingleShot(true);
    // The error text that syncNow() returns is dropped here, so a failed debounced run shows only
    // in the status.
    connect(m_debounce, &ClockTimer::timeout, this, [this] { syncNow(); });
    m_background->setSingleShot(false);
    connect(m_background, &ClockTimer::timeout, this, [this] { backgroundSync(); });
    m_background->start(BackgroundPeriodMs);
}

SyncController::~SyncController() {
    m_debounce->stop();
    m_background->stop();
}

QString SyncController::statusText(SyncStatus status) {
    switch (status) {
    case SyncStatus::idle:
        return tr("Not synced yet");
    case SyncStatus::syncing:
        return tr("Syncing…");
    case SyncStatus::ok:
        return tr("Synced");
    case SyncStatus::error:
        return tr("Sync error");
    case SyncStatus::offline:
        return tr("Offline — sign in to sync");
    }
    // Reached only for a value outside the enum; without a default case the compiler can point out
    // a status that has no text.
    return {};
}

QColor SyncController::statusColor(SyncStatus status) {
    switch (status) {
    case SyncStatus::ok:
        return QColor(0x00, 0xB5, 0xAA);
    case SyncStatus::error:
        return QColor(0xF5, 0x68, 0x8A);
    case SyncStatus::idle:
    case SyncStatus::syncing:
    case SyncStatus::offline:
        break;
    }
    return QColor(0x7F, 0x87, 0x92);
}

QCoro::Task<std::optional<QString>> SyncController::syncNow() {
    // The controller may be disposed while an exchange is in flight; nothing may touch it afterwards.
    QPointer<SyncController> self(this);
    SyncEngine &engine = m_engine;
    try {
        const bool configured = co_await engine.isConfigured();
        if (!self)
            co_return std::nullopt;
        if (!configured) {
            setStatus(SyncStatus::offline);
            co_return std::nullopt;
        }
        setStatus(SyncStatus::syncing);
        co_await engine.syncNow();
        if (self)
            setStatus(SyncStatus::ok);
        co_return std::nullopt;
    } catch (const std::exception &e) {
        if (self)
            setStatus(SyncStatus::error);
        co_return QString::fromUtf8(e.what());
    } catch (...) {
        if (self)
            setStatus(SyncStatus::error);
        co_return QStringLiteral("Unknown sync failure");
    }
}

void SyncController::scheduleSync() {
    // Each call starts the countdown again: calls at 0, 1000 and 2500 ms lead to one run at 5500
    // ms.
    m_debounce->start(DebounceMs);
}

QCoro::Task<void> SyncController::backgroundSync() {
    QPointer<SyncController> self(this);
    SyncEngine &engine = m_engine;
    try {
        const bool configured = co_await engine.isConfigured();
        // The status is read after the await, since a direct sync may have begun meanwhile. A
        // signed-out tick leaves the status unchanged.
        if (!self || !configured || m_status == SyncStatus::syncing)
            co_return;
        co_await engine.syncNow();
        if (self)
            setStatus(SyncStatus::ok);
    } catch (...) {
        // A background exchange that fails is retried by the next trigger; the status keeps what it showed.
    }
}

void SyncController::setStatus(SyncStatus status) {
    if (m_status == status)
        return;
    // Stored before the signal, so a slot that calls status() sees the new value.
    m_status = status;
    emit statusChanged(status);
}

} // namespace braskfin
