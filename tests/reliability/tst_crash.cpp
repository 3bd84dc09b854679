// A child process runs editor writes, sync applies and materializer passes on one store and is killed with
// SIGKILL at random moments, again and again on the same file. After each kill the file must be sound, hold
// every write the child reported complete, and show each apply transaction entirely or not at all.

#include "core/db/db_connection.h"

#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <random>

using namespace braskfin;

namespace {

bool soak() {
    return qEnvironmentVariableIsSet("BRASKFIN_SOAK");
}

QString integrityCheck(const QString &path) {
    sqlite3 *db = nullptr;
    QString verdict = QStringLiteral("cannot open");
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        verdict.clear();
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                verdict += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        } else {
            verdict = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return verdict;
}

// What the child said had completed, over every run so far.
struct Completed {
    std::map<QString, qint64> editorWrites; // id -> highest amount reported
    qint64 lastBatch = 0;
    QStringList occurrences;
    int operations = 0;

    void read(const QByteArray &output) {
        for (const QByteArray &raw : output.split('\n')) {
            const QStringList parts = QString::fromUtf8(raw).split(u' ', Qt::SkipEmptyParts);
            if (parts.isEmpty())
                continue;
            ++operations;
            if (parts[0] == QLatin1String("E"))
                editorWrites[parts[1]] = std::max(editorWrites[parts[1]], parts[2].toLongLong());
            else if (parts[0] == QLatin1String("A"))
                lastBatch = std::max(lastBatch, parts[1].toLongLong());
            else if (parts[0] == QLatin1String("M"))
                occurrences << parts.mid(2);
        }
    }
};

// Empty when the file agrees with everything reported, else the first disagreement.
QString checkAgainst(const QString &path, const Completed &done) {
    DbConnection c(path);
    for (const auto &[id, amount] : done.editorWrites) {
        const std::optional<Expense> row = c.findExpense(id);
        if (!row)
            return QStringLiteral("the reported write of %1 is missing").arg(id);
        if (row->amountMinor < amount)
            return QStringLiteral("%1 holds %2, but %3 was reported").arg(id).arg(row->amountMinor).arg(amount);
    }
    for (const QString &id : done.occurrences) {
        if (!c.findExpense(id))
            return QStringLiteral("the reported occurrence %1 is missing").arg(id);
    }
    const qint64 cursor = c.getValue(QStringLiteral("sync.cursor")).value_or(QStringLiteral("0")).toLongLong();
    if (cursor < done.lastBatch)
        return QStringLiteral("the cursor is %1, but batch %2 was reported").arg(cursor).arg(done.lastBatch);
    if (cursor == 0)
        return {};
    // Every batch rewrites all its rows and the cursor together: one batch, whole, must be visible.
    for (int i = 0; i < 25; ++i) {
        const std::optional<WishlistItem> row = c.findWishlistItem(QStringLiteral("a%1").arg(i));
        if (!row || row->amountMinor != cursor)
            return QStringLiteral("row a%1 is from batch %2 while the cursor says %3")
                .arg(i)
                .arg(row ? row->amountMinor : -1)
                .arg(cursor);
    }
    return {};
}

} // namespace

class TestCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWorkloadLeavesASoundFile() {
        bool fromEnv = false;
        const quint64 given = qEnvironmentVariable("BRASKFIN_SEED").toULongLong(&fromEnv);
        const quint64 seed = fromEnv ? given : 1;
        const int kills = soak() ? 1000 : 40;
        std::mt19937_64 rng(seed);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("braskfin.sqlite"));
        Completed done;
        int survived = 0;
        for (int run = 0; run < kills; ++run) {
            QProcess child;
            child.setProgram(QStringLiteral(BRASKFIN_CRASH_WORKLOAD));
            child.setArguments(
                {path, QString::number(seed * 100000 + quint64(run)), QString::number(qint64(run + 1) * 10'000'000)});
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            QVERIFY(child.waitForStarted());
            // Mostly in the middle of the workload, sometimes while the file is still being opened.
            QTest::qWait(std::uniform_int_distribution<int>(0, 10)(rng) == 0
                             ? std::uniform_int_distribution<int>(0, 20)(rng)
                             : std::uniform_int_distribution<int>(20, 250)(rng));
            QCOMPARE(child.state(), QProcess::Running);
            child.kill();
            QVERIFY(child.waitForFinished());
            const QByteArray output = child.readAllStandardOutput();
            QVERIFY2(!output.contains("\nX ") && !output.startsWith("X "), output.constData());
            // Only lines that ended before the kill count as reported.
            done.read(output.left(output.lastIndexOf('\n') + 1));

            const QString verdict = integrityCheck(path);
            QVERIFY2(verdict == QLatin1String("ok"),
                     qPrintable(QStringLiteral("run %1 (seed %2): %3").arg(run).arg(seed).arg(verdict)));
            const QString mismatch = checkAgainst(path, done);
            QVERIFY2(
                mismatch.isEmpty(),
                qPrintable(QStringLiteral("run %1 (replay: BRASKFIN_SEED=%2): %3").arg(run).arg(seed).arg(mismatch)));
            ++survived;
        }
        qInfo("seed %llu: %d kills survived, %d completed operations checked, last batch %lld", seed, survived,
              done.operations, done.lastBatch);
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
