// The program tst_crash kills: a mixed workload on one store, reporting each write once it has completed.
//
//   crash_workload <database file> <seed> <first number>
//
// Lines on standard output, each written only after the operation's result arrived:
//   E <id> <n>             an editor write of expense <id> with amount_minor <n> (n only grows)
//   A <b>                  a sync apply of batch <b>: every row "a<i>" titled "batch <b>" and sync.cursor = <b>,
//                          in one transaction
//   M <rule> <id>...       a materializer pass after which the occurrences <id>... of rule <rule> exist

#include "core/db/app_database.h"
#include "core/sync/sync_apply.h"
#include "core/sync/sync_scheduler.h"
#include "core/utils/recurring_materializer.h"

#include <QCoreApplication>
#include <QDate>
#include <QTimer>

#include <random>
#include <unistd.h>

using namespace braskfin;

namespace {

constexpr int batchRows = 25;
constexpr int editorIds = 40;

class NoScheduler : public SyncScheduler {
public:
    void scheduleSync() override {}
};

void report(const QString &line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    // One write per line: a line on the pipe is either whole or absent when the process dies.
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
}

wire::Changes batch(qint64 number) {
    wire::Changes changes;
    for (int i = 0; i < batchRows; ++i)
        changes.wishlist.push_back(wire::WishlistRow{.id = "a" + std::to_string(i),
                                                     .title = "batch " + std::to_string(number),
                                                     .note = "",
                                                     .amountMinor = number,
                                                     .currency = "RUB",
                                                     .tagId = std::nullopt,
                                                     .plannedOn = std::nullopt,
                                                     .updatedAtMs = number});
    return changes;
}

QCoro::Task<> workload(AppDatabase &db, RecurringMaterializer &materializer, quint64 seed, qint64 number) {
    std::mt19937_64 rng(seed);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (;;) {
        ++number;
        const int what = pick(10);
        if (what < 6) {
            const QString id = QStringLiteral("e%1").arg(pick(editorIds));
            // Named rather than temporaries inside co_await, which GCC 12 destroys twice.
            ExpensesCompanion row{.id = id,
                                  .title = QStringLiteral("edit %1").arg(number),
                                  .amountMinor = number,
                                  .currency = QStringLiteral("RUB"),
                                  .tagId = std::optional<QString>(),
                                  .spentOn = QStringLiteral("2026-01-01")};
            auto write = db.upsertExpense(std::move(row));
            co_await write;
            report(QStringLiteral("E %1 %2").arg(id).arg(number));
        } else if (what < 9) {
            auto changes = std::make_shared<const wire::Changes>(batch(number));
            auto apply = [changes, number](DbConnection &c) {
                applyReceivedChanges(c, *changes);
                c.setValue(QStringLiteral("sync.cursor"), QString::number(number));
            };
            auto applied = db.transaction(std::move(apply));
            co_await applied;
            report(QStringLiteral("A %1").arg(number));
        } else {
            const QString rule = QStringLiteral("rule%1").arg(number);
            const QDate first = QDate::currentDate().addDays(-20);
            ExpensesCompanion row{.id = rule,
                                  .title = QStringLiteral("weekly"),
                                  .amountMinor = 100,
                                  .currency = QStringLiteral("USD"),
                                  .tagId = std::optional<QString>(),
                                  .spentOn = first.toString(Qt::ISODate),
                                  .recurrence = QStringLiteral("weekly")};
            auto write = db.upsertExpense(std::move(row));
            co_await write;
            auto pass = materializer.run();
            co_await pass;
            QStringList ids;
            for (QDate day = first; day <= QDate::currentDate(); day = day.addDays(7))
                ids << occurrenceId(rule, day.toString(Qt::ISODate));
            auto lookup = db.expensesByIdsOnce(ids);
            const QList<Expense> found = co_await lookup;
            QStringList present;
            for (const Expense &e : found)
                present << e.id;
            report(QStringLiteral("M %1 %2").arg(rule, present.join(u' ')));
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    AppDatabase db(QString::fromLocal8Bit(argv[1]));
    NoScheduler scheduler;
    RecurringMaterializer materializer([&db]() -> AppDatabase & { return db; },
                                       [&scheduler]() -> SyncScheduler & { return scheduler; });
    const quint64 seed = QByteArray(argv[2]).toULongLong();
    const qint64 first = QByteArray(argv[3]).toLongLong();
    QTimer::singleShot(0, [&] {
        [](AppDatabase &db, RecurringMaterializer &m, quint64 seed, qint64 first) -> QCoro::Task<> {
            try {
                co_await workload(db, m, seed, first);
            } catch (const std::exception &e) {
                report(QStringLiteral("X %1").arg(QString::fromUtf8(e.what())));
                QCoreApplication::exit(1);
            }
        }(db, materializer, seed, first);
    });
    return app.exec();
}
