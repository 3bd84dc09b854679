/*
 * Checks the monthly limits kept per currency as text under keys such as "budget.USD". The
 * controller builds a map from these texts, and setBudget() writes one text and brings the map up
 * to date before its task completes. Texts that aren't positive integers leave their currency out
 * of the map, so a missing entry is the one form of "no budget".
 */
#include "core/db/app_database.h"
#include "state_fixture.h"

#include <QTest>

using namespace braskfin;
using namespace braskfin::test;

class TestBudget : public QObject {
    Q_OBJECT
private slots:
    void noStoredBudgetsGiveAnEmptyMap() {
        StateFixture f(at("2024-05-10T12:00:00"));
        QVERIFY(f.state->budgetProvider.read().state().isLoading());
        QCOMPARE(await(f.state->budgetProvider.read().future()), Budgets());
    }

    void storedTextsThatAreNotPositiveIntegersMeanNoBudget_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<qint64>>("budget");
        QTest::newRow("letters") << "abc" << std::optional<qint64>();
        QTest::newRow("zero") << "0" << std::optional<qint64>();
        QTest::newRow("negative") << "-5" << std::optional<qint64>();
        QTest::newRow("empty") << "" << std::optional<qint64>();
        // Rejected as a whole, not cut down to 12.
        QTest::newRow("decimal") << "12.5" << std::optional<qint64>();
        QTest::newRow("positive") << "1250" << std::optional<qint64>(1250);
        // Larger than 32 bits can hold, so parsing has to use 64-bit integers throughout.
        QTest::newRow("large") << "900000000000" << std::optional<qint64>(900000000000);
    }
    void storedTextsThatAreNotPositiveIntegersMeanNoBudget() {
        QFETCH(QString, stored);
        QFETCH(std::optional<qint64>, budget);
        StateFixture f(at("2024-05-10T12:00:00"));
        // Stored before the provider is first read, so the text goes through the initial load and
        // not through setBudget(), which wouldn't write such values.
        await(f.db().setValue(QStringLiteral("budget.USD"), stored));
        const Budgets budgets = await(f.state->budgetProvider.read().future());
        QCOMPARE(budgets.contains(Currency::usd), budget.has_value());
        if (budget)
            QCOMPARE(budgets.value(Currency::usd), *budget);
        QVERIFY(!budgets.contains(Currency::rub));
    }

    void setBudgetStoresTheTextAndRebuildsTheMap() {
        StateFixture f(at("2024-05-10T12:00:00"));
        BudgetController &budgets = f.state->budgetProvider.read();
        // The initial load is finished before the listener is attached; otherwise its own change
        // could satisfy the check on changes below.
        await(budgets.future());
        int changes = 0;
        auto sub = f.state->budgetProvider.listen([&] { ++changes; });

        await(budgets.setBudget(Currency::rub, 1250));
        QCOMPARE(await(f.db().getValue(QStringLiteral("budget.RUB"))), std::optional<QString>(QStringLiteral("1250")));
        QCOMPARE(budgets.state().value(), (Budgets{{Currency::rub, 1250}}));
        QVERIFY(changes > 0);

        await(budgets.setBudget(Currency::usd, 9900));
        // List comparison depends on order, so rub has to come before usd.
        QCOMPARE(budgets.state().value().keys(), (QList<Currency>{Currency::rub, Currency::usd}));

        // Clearing keeps the key with an empty text instead of removing it: getValue() still
        // returns a value. The other currency isn't affected.
        await(budgets.setBudget(Currency::rub, std::nullopt));
        QCOMPARE(await(f.db().getValue(QStringLiteral("budget.RUB"))), std::optional<QString>(QString()));
        QCOMPARE(budgets.state().value(), (Budgets{{Currency::usd, 9900}}));

        // Zero is treated like nullopt: an empty text is stored, not "0".
        await(budgets.setBudget(Currency::usd, 0));
        QCOMPARE(await(f.db().getValue(QStringLiteral("budget.USD"))), std::optional<QString>(QString()));
        QCOMPARE(budgets.state().value(), Budgets());
    }

    void budgetsSurviveARestart() {
        StateFixture f(at("2024-05-10T12:00:00"));
        // setBudget() is called without awaiting the initial load, so it must also work on a
        // controller that has just been created.
        await(f.state->budgetProvider.read().setBudget(Currency::usd, 50000));
        f.reopen();
        QCOMPARE(await(f.state->budgetProvider.read().future()), (Budgets{{Currency::usd, 50000}}));
    }

    void aFailedWriteFailsTheCallAndKeepsTheState() {
        StateFixture f(at("2024-05-10T12:00:00"));
        BudgetController &budgets = f.state->budgetProvider.read();
        await(budgets.setBudget(Currency::rub, 700));
        f.db().close();
        QVERIFY_THROWS_EXCEPTION(std::exception, await(budgets.setBudget(Currency::rub, 800)));
        // The map keeps 700, the last amount that was stored; 800 must not show up when its write
        // failed.
        QCOMPARE(budgets.state().value(), (Budgets{{Currency::rub, 700}}));
    }
};

QTEST_GUILESS_MAIN(TestBudget)
#include "tst_budget.moc"
