#pragma once

#include "core/db/app_database.h"
#include "core/state/app_state.h"
#include "core/utils/clock.h"
#include "support/await_task.h"

#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace braskfin::test {

// A state container over a database file and a settings file of its own, on a fake clock.
struct StateFixture {
    explicit StateFixture(const QDateTime &now)
        : clock(now) {
        reopen();
    }
    ~StateFixture() { state.reset(); }

    // A fresh container over the same files, as after a restart.
    void reopen() {
        state.reset();
        state = std::make_unique<AppState>(AppStateOptions{dir.filePath(QStringLiteral("braskfin.sqlite")),
                                                           dir.filePath(QStringLiteral("settings.ini")), std::nullopt});
    }

    AppDatabase &db() { return state->database(); }

    QTemporaryDir dir;
    ScopedFakeClock clock;
    std::unique_ptr<AppState> state;
};

// Waits (on real time, for the database worker) until `condition` holds; false when it never does.
template <typename F> bool eventually(F condition) {
    return QTest::qWaitFor(condition, 5000);
}

inline QDateTime at(const QString &text) {
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace braskfin::test
