#pragma once

#include <QString>
#include <QStringView>
#include <qcoro/qcorotask.h>

#include <functional>

namespace braskfin {

class AppDatabase;
class SyncScheduler;

// The id of the expense recorded for the occurrence of rule `ruleId` on `dayKey`: the version 5 UUID of
// "braskfin:recur:<rule id>:<day key>" in the URL namespace, lower case without braces. Every installation
// derives the same id, so occurrences recorded on two devices meet as one row after a sync.
QString occurrenceId(QStringView ruleId, QStringView dayKey);

// Records every occurrence of the active recurring rules from the last 60 days up to now as an ordinary
// expense, once; occurrences that already have a row, deleted ones included, are left alone.
class RecurringMaterializer {
public:
    // The window reaches back exactly this far from now.
    static constexpr qint64 windowSeconds = 60 * 24 * 3600;

    // The accessors are called at the start of each pass, so the objects they return may be created lazily.
    RecurringMaterializer(std::function<AppDatabase &()> database, std::function<SyncScheduler &()> sync);
    RecurringMaterializer(const RecurringMaterializer &) = delete;
    RecurringMaterializer &operator=(const RecurringMaterializer &) = delete;

    // One pass; returns at once, doing nothing, while another pass is running. A failing query or write
    // ends the pass with its exception; rows written before it stay.
    QCoro::Task<> run();
    bool isRunning() const { return m_running; }

private:
    std::function<AppDatabase &()> m_database;
    std::function<SyncScheduler &()> m_sync;
    bool m_running = false;
};

} // namespace braskfin
