/*
 * Opens the expense editor over a test window, fills it in as a user would, and checks the rows it
 * writes. A test builds a FeedFixture with a fixed time, adds the rows it needs, and then creates
 * an OpenSheet, which starts the editor's coroutine and finds its widgets by object name. The
 * coroutine's task ends when the sheet has closed, so tests wait for closed() before reading rows
 * back, or check that it stays false when nothing may be saved. The fixture has to be declared
 * before the sheet, since the sheet uses its window and state until it has closed.
 */
#include "core/utils/dates.h"
#include "features/expenses/quick_add_sheet.h"
#include "feed_fixture.h"
#include "ui/theme/palette.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/date_picker.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/tag_chip.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace braskfin;
using namespace braskfin::test;

namespace {

// The fixed "today" of these tests: the "Today" label, the default day 2025-03-12 and the short
// form "10 Mar" all follow from it, so results do not depend on the day of the run.
const QDateTime now = at(QStringLiteral("2025-03-12T10:00:00"));

// The editor opened the way the application opens it, over the fixture's window.
struct OpenSheet {
    // The task member is initialised before the body runs, and a QCoro task starts at once, so the
    // sheet already exists when it is looked up. findChild() takes the first match, so an earlier
    // sheet must be gone from the window before another is opened.
    OpenSheet(FeedFixture &fx, QuickAddArgs args = {})
        : fx(fx)
        , task(showQuickAddSheet(&fx.window, *fx.state, std::move(args))) {
        sheet = fx.window.findChild<QuickAddSheet *>();
        Q_ASSERT(sheet);
    }
    // Also covers a test that stopped early or left the editor open on purpose: the sheet is asked
    // to close, and the wait lets the coroutine end while the fixture it refers to is still alive.
    // If the task is already done, the wait returns at once.
    ~OpenSheet() {
        if (sheet && !task.isReady())
            closeAppSheet(sheet);
        (void)QTest::qWaitFor([this] { return task.isReady(); }, 2000);
    }

    // The helpers below use the result without a check, so the name has to exist with the type T,
    // and the sheet must still be open.
    template <typename T = QWidget> T *get(const char *name) const {
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    QLineEdit *field(const char *name) const { return get<QLineEdit>(name); }
    QString title() const { return get<QLabel>("sheetTitle")->text(); }
    bool closed() const { return task.isReady(); }
    // Asks whether the widget would show within the sheet, so neither the window's own state nor a
    // running animation changes the answer.
    bool visible(const char *name) const { return get(name)->isVisibleTo(sheet); }
    QString pillLabel(const char *name) const { return get<QAbstractButton>(name)->text(); }

    void click(const char *name) const { QTest::mouseClick(get(name), Qt::LeftButton); }
    void save() const { click("saveButton"); }

    // Selects by the code stored in the action's data, such as "weekly", and not by its translated
    // label.
    void chooseRepetition(const QString &code) const {
        click("repeatChip");
        // Looked up right after the click, so the chip has to open its menu without blocking; a
        // menu run modally would never let the click return.
        auto *menu = sheet->findChild<QMenu *>(QStringLiteral("repeatMenu"));
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == code) {
                // Making the entry active and pressing Return goes through the menu's own trigger
                // path, so it also closes the way it does for a user.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        QFAIL("no such repetition in the menu");
    }

    // Opens the picker of `pill`, chooses `day` and confirms.
    void pickDay(const char *pill, QDate day) const {
        // Kept to detect the end of the operation: the last wait needs the label to change, so
        // `day` must differ from the day already shown, or the helper times out.
        const QString before = pillLabel(pill);
        click(pill);
        QWidget *picker = nullptr;
        // The macro evaluates its expression anew on each try, so the search is repeated until a
        // visible picker turns up. It searches the window because the picker need not be a child
        // of the sheet.
        QTRY_VERIFY((picker = fx.window.findChild<QWidget *>(QStringLiteral("datePicker"))) && picker->isVisible());
        auto *calendar = picker->findChild<MonthCalendar *>();
        calendar->setSelectedDate(day);
        // Confirmed from the keyboard: a click could land on the barrier while the dialog is still moving in.
        QTest::keyClick(calendar, Qt::Key_Return);
        // The sheet hears of the day once the picker has finished closing.
        QTRY_VERIFY(pillLabel(pill) != before);
    }

    // Chips appear once the tags have loaded, so the list may be empty just after opening; callers
    // wait for it to fill.
    QList<TagChip *> tagChips() const { return sheet->findChildren<TagChip *>(); }
    TagChip *tagChip(const QString &name) const {
        for (TagChip *chip : tagChips()) {
            if (chip->name() == name)
                return chip;
        }
        return nullptr;
    }
    QList<QAbstractButton *> suggestionChips() const {
        return sheet->findChildren<QAbstractButton *>(QStringLiteral("suggestionChip"));
    }

    FeedFixture &fx;
    // Ready once the sheet has closed, for whatever reason; closed() reports exactly this. It says
    // nothing about whether something was saved.
    QCoro::Task<> task;
    // Clears itself when the sheet is destroyed, so the destructor does not close a widget that no
    // longer exists.
    QPointer<QuickAddSheet> sheet;
};

// The one expense that is not `except`; the editor must have written exactly one new row.
Expense onlyNewRow(FeedFixture &fx, const QStringList &except = {}) {
    // QVERIFY returns without a value and so cannot be used in a function that returns an Expense.
    // A wrong count therefore ends the whole program through qFatal.
    QList<Expense> rows;
    for (const Expense &e : fx.liveExpenses()) {
        if (!except.contains(e.id))
            rows.append(e);
    }
    if (rows.size() != 1)
        qFatal("expected one new row, found %d", int(rows.size()));
    return rows.first();
}

} // namespace

// The first test only calls a plain function; the others each build their own fixture and
// therefore start with a fresh set of rows.
class TestQuickAddSheet : public QObject {
    Q_OBJECT

private slots:
    void amountTextOfStoredAmounts_data();
    void amountTextOfStoredAmounts();
    void newExpenseIsWrittenFromTheKeyboard();
    void nothingToSaveKeepsTheSheetOpen_data();
    void nothingToSaveKeepsTheSheetOpen();
    void failedWriteKeepsTheForm();
    void editingKeepsTheIdAndShowsTheStoredAmount();
    void paymentButtonOpensARuleEditor();
    void choosingARepetitionSwitchesTheMode();
    void ruleTurnedIntoAOneOffDropsItsEnd();
    void lastPaymentIsWrittenOnlyWhenRepeating();
    void hiddenNoteIsStillSaved();
    void suggestionFillsTheFormButKeepsDateAndRepetition();
    void tappingTheSelectedTagClearsIt();
    void deleteRemovesTheRowAndCloses();
};

// Amounts are stored in hundredths. 1200 has no remainder and loses its decimals, 1250 keeps two
// digits as "12.50", and 5 is padded to "0.05". Large values get no grouping, so the text can go
// straight into the amount field.
void TestQuickAddSheet::amountTextOfStoredAmounts_data() {
    QTest::addColumn<qint64>("minor");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << qint64(1200) << "12";
    QTest::newRow("fraction") << qint64(1250) << "12.50";
    QTest::newRow("kopecks only") << qint64(5) << "0.05";
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("large, not grouped") << qint64(123456789) << "1234567.89";
}

void TestQuickAddSheet::amountTextOfStoredAmounts() {
    QFETCH(qint64, minor);
    QFETCH(QString, text);
    QCOMPARE(amountInputText(minor), text);
}

void TestQuickAddSheet::newExpenseIsWrittenFromTheKeyboard() {
    FeedFixture fx(now);
    OpenSheet s(fx);
    QCOMPARE(s.title(), QStringLiteral("Add expense"));
    QVERIFY(!s.visible("deleteButton"));
    QVERIFY(!s.visible("untilChip"));
    QVERIFY(!s.visible("ruleHint"));
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("Today"));
    QCOMPARE(s.pillLabel("repeatChip"), QStringLiteral("Once"));
    // Polled, because the sheet may take the focus only after it has opened.
    QTRY_VERIFY(s.field("amountField")->hasFocus());

    // Letters are dropped as they are typed or pasted; the rest is read with a space and a decimal comma.
    QTest::keyClicks(s.field("amountField"), QStringLiteral("1a 2b5"));
    QGuiApplication::clipboard()->setText(QStringLiteral("0,5€x"));
    QTest::keyClick(s.field("amountField"), Qt::Key_V, Qt::ControlModifier);
    // The typed "1a 2b5" leaves "1 25", and the pasted "0,5€x" adds "0,5", which gives "1 250,5".
    // Read without the space and with the comma as decimal sign, that is 1250.5, or 125050
    // hundredths in the row below.
    QCOMPARE(s.field("amountField")->text(), QStringLiteral("1 250,5"));
    // Spaces alone count as no title, and the row is then stored with a dash (U+2014) in its
    // place. An empty title does not prevent saving, while an empty amount does.
    QTest::keyClicks(s.field("titleField"), QStringLiteral("   "));
    QTest::keyClick(s.field("amountField"), Qt::Key_Return);
    QTRY_VERIFY(s.closed());

    const Expense row = onlyNewRow(fx);
    QCOMPARE(row.amountMinor, qint64(125050));
    QCOMPARE(row.title, QStringLiteral("\u2014"));
    QCOMPARE(row.currency, QStringLiteral("RUB"));
    QCOMPARE(row.spentOn, QStringLiteral("2025-03-12"));
    QCOMPARE(row.recurrence, QStringLiteral("none"));
    QCOMPARE(row.recurrenceUntil, std::nullopt);
    QCOMPARE(row.tagId, std::nullopt);
    QCOMPARE(row.note, QString());
    QVERIFY(row.pending);
    // Checks for a lower-case version 4 UUID without braces: the third group starts with the
    // version digit 4, and the fourth with the variant, one of 8, 9, a or b.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                .match(row.id)
                .hasMatch());

    // The save asked for a debounced sync: three seconds later the controller runs it (signed out: offline).
    QCOMPARE(fx.state->syncControllerProvider.read().status(), SyncStatus::idle);
    // The delay runs on the fixture's clock, so the test moves it forward by the three seconds and
    // need not wait for them.
    fx.clock.advance(3000);
    QTRY_COMPARE(fx.state->syncControllerProvider.read().status(), SyncStatus::offline);
}

// An amount has to parse and be greater than zero. "0,00" parses but is zero, "abc" is filtered
// down to an empty field, and "1.2.3" is made of permitted characters yet is not a number.
void TestQuickAddSheet::nothingToSaveKeepsTheSheetOpen_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("zero") << "0";
    QTest::newRow("zero with decimals") << "0,00";
    QTest::newRow("nothing") << "";
    QTest::newRow("letters only") << "abc";
    QTest::newRow("two points") << "1.2.3";
}

void TestQuickAddSheet::nothingToSaveKeepsTheSheetOpen() {
    QFETCH(QString, typed);
    FeedFixture fx(now);
    OpenSheet s(fx);
    QTest::keyClicks(s.field("amountField"), typed);
    QTest::keyClicks(s.field("titleField"), QStringLiteral("Coffee"));
    // Tries both ways of saving, the button and Return in the title field, since each must refuse
    // the amount.
    s.save();
    QTest::keyClick(s.field("titleField"), Qt::Key_Return);
    // Let any write that was (wrongly) started reach the database.
    await(fx.db().getValue(QStringLiteral("barrier")));
    // Gives a sheet that had begun to close time to finish its task; without the pause, closed()
    // could still be false by luck.
    QTest::qWait(50);
    QVERIFY(!s.closed());
    QVERIFY(fx.liveExpenses().isEmpty());
    QCOMPARE(s.field("titleField")->text(), QStringLiteral("Coffee"));
}

void TestQuickAddSheet::failedWriteKeepsTheForm() {
    FeedFixture fx(now);
    OpenSheet s(fx);
    QTest::keyClicks(s.field("amountField"), QStringLiteral("350"));
    QTest::keyClicks(s.field("titleField"), QStringLiteral("Taxi"));
    // A closed store fails every write.
    fx.db().close();
    // The click has to survive the failed write: the error must neither close the sheet nor empty
    // the fields.
    s.save();
    QTest::qWait(100);
    QVERIFY(!s.closed());
    QCOMPARE(s.field("amountField")->text(), QStringLiteral("350"));
    QCOMPARE(s.field("titleField")->text(), QStringLiteral("Taxi"));
    // No sync was asked for.
    fx.clock.advance(5000);
    // The clock has moved five seconds, past the three-second delay a successful save would have
    // started, so a status that is still idle means no sync was scheduled.
    QTest::qWait(50);
    QCOMPARE(fx.state->syncControllerProvider.read().status(), SyncStatus::idle);
    // And the button still works once the first attempt is over.
    s.save();
    // A second failure must leave the sheet open just as the first did.
    QTest::qWait(50);
    QVERIFY(!s.closed());
}

void TestQuickAddSheet::editingKeepsTheIdAndShowsTheStoredAmount() {
    FeedFixture fx(now);
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Lunch"), 1200, QStringLiteral("2025-03-10"),
                  QStringLiteral("USD"), QStringLiteral("t1"), QStringLiteral("none"), QStringLiteral("with Ann"));
    // Passing an expense in `edit` turns the sheet into an editor for that row: the title changes,
    // and the delete button becomes visible.
    OpenSheet s(fx, {.edit = fx.expense(QStringLiteral("e1"))});
    QCOMPARE(s.title(), QStringLiteral("Edit expense"));
    QVERIFY(s.visible("deleteButton"));
    QCOMPARE(s.field("amountField")->text(), QStringLiteral("12"));
    QCOMPARE(s.field("titleField")->text(), QStringLiteral("Lunch"));
    // A stored note opens its field from the start; for a new expense it stays hidden until the
    // toggle is used.
    QVERIFY(s.visible("noteField"));
    QCOMPARE(s.field("noteField")->text(), QStringLiteral("with Ann"));
    // Index 1 is the dollar segment, so the toggle follows the stored currency and not the rouble
    // default.
    QCOMPARE(s.get<SegmentedControl>("currencyToggle")->currentIndex(), 1);
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("10 Mar"));

    // Emptied first, since typed keys would otherwise be added to the "12" already there.
    s.field("amountField")->clear();
    QTest::keyClicks(s.field("amountField"), QStringLiteral("12.5"));
    s.save();
    QTRY_VERIFY(s.closed());
    const QList<Expense> rows = fx.liveExpenses();
    // Still one row with the same id: saving an edit updates the row and does not add a copy. The
    // currency and tag were not touched in the form and must come through unchanged.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().id, QStringLiteral("e1"));
    QCOMPARE(rows.first().amountMinor, qint64(1250));
    QCOMPARE(rows.first().currency, QStringLiteral("USD"));
    QCOMPARE(rows.first().tagId, std::optional<QString>(QStringLiteral("t1")));
}

void TestQuickAddSheet::paymentButtonOpensARuleEditor() {
    FeedFixture fx(now);
    // Gives the suggestions something to offer. Their absence below is then due to the payment
    // mode and not to an empty history.
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Coffee"), 250, QStringLiteral("2025-03-10"));
    OpenSheet s(fx, {.initialRecurrence = QStringLiteral("monthly")});
    QCOMPARE(s.title(), QStringLiteral("New payment"));
    QVERIFY(s.visible("ruleBadge"));
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("First payment: Today"));
    QCOMPARE(s.pillLabel("repeatChip"), QStringLiteral("Monthly"));
    QVERIFY(s.visible("untilChip"));
    QCOMPARE(s.pillLabel("untilChip"), QStringLiteral("Last payment: \u2014"));
    QVERIFY(s.visible("ruleHint"));
    // The highlight colour on the save button marks the payment mode; a one-off expense leaves the
    // style sheet empty.
    QVERIFY(s.get<QPushButton>("saveButton")->styleSheet().contains(Palette::highlight.name()));
    // The suggestions have loaded by now, yet a rule shows none.
    QTRY_VERIFY(!s.suggestionChips().isEmpty());
    // The chips exist but their container is hidden, so going back to a one-off can show them
    // again without reloading.
    QVERIFY(!s.visible("suggestions"));
}

void TestQuickAddSheet::choosingARepetitionSwitchesTheMode() {
    FeedFixture fx(now);
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Coffee"), 250, QStringLiteral("2025-03-10"));
    OpenSheet s(fx);
    // Suggestions are loaded after the sheet opens, so their first appearance has to be waited
    // for. Later changes of mode take effect at once and are checked directly.
    QTRY_VERIFY(s.visible("suggestions"));
    QVERIFY(s.get<QPushButton>("saveButton")->styleSheet().isEmpty());

    s.chooseRepetition(QStringLiteral("weekly"));
    QCOMPARE(s.sheet->recurrence(), QStringLiteral("weekly"));
    QCOMPARE(s.title(), QStringLiteral("New payment"));
    QVERIFY(!s.visible("suggestions"));
    QVERIFY(s.visible("untilChip"));
    QVERIFY(s.visible("ruleBadge"));
    QCOMPARE(s.pillLabel("repeatChip"), QStringLiteral("Weekly"));
    QVERIFY(!s.get<QPushButton>("saveButton")->styleSheet().isEmpty());

    // Going back has to undo each change of the payment mode: title, suggestions, last payment,
    // hint and the wording of the date label.
    s.chooseRepetition(QStringLiteral("none"));
    QCOMPARE(s.title(), QStringLiteral("Add expense"));
    QVERIFY(s.visible("suggestions"));
    QVERIFY(!s.visible("untilChip"));
    QVERIFY(!s.visible("ruleHint"));
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("Today"));
}

void TestQuickAddSheet::ruleTurnedIntoAOneOffDropsItsEnd() {
    FeedFixture fx(now);
    fx.addExpense(QStringLiteral("r1"), QStringLiteral("Loan"), 1500000, QStringLiteral("2025-01-05"),
                  QStringLiteral("RUB"), std::nullopt, QStringLiteral("monthly"), QString(),
                  QStringLiteral("2026-12-05"));
    OpenSheet s(fx, {.edit = fx.expense(QStringLiteral("r1"))});
    QCOMPARE(s.title(), QStringLiteral("Recurring payment"));
    // The first payment lies in the current year and is shown without it, while the last payment
    // is shown with its year; another test gets "12 Dec 2025" there although that is the current
    // year too.
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("First payment: 5 Jan"));
    QCOMPARE(s.pillLabel("untilChip"), QStringLiteral("Last payment: 5 Dec 2026"));
    QVERIFY(!s.visible("suggestions"));

    s.chooseRepetition(QStringLiteral("none"));
    QCOMPARE(s.title(), QStringLiteral("Edit expense"));
    s.save();
    QTRY_VERIFY(s.closed());
    // Dereferenced directly, so the row must still exist; saving changes r1 in place. The day of
    // the first payment stays on as the day of the one-off expense.
    const Expense row = *fx.expense(QStringLiteral("r1"));
    QCOMPARE(row.recurrence, QStringLiteral("none"));
    QCOMPARE(row.recurrenceUntil, std::nullopt);
    QCOMPARE(row.spentOn, QStringLiteral("2025-01-05"));
    QCOMPARE(fx.liveExpenses().size(), 1);
}

void TestQuickAddSheet::lastPaymentIsWrittenOnlyWhenRepeating() {
    FeedFixture fx(now);
    OpenSheet s(fx);
    QTest::keyClicks(s.field("amountField"), QStringLiteral("9900"));
    s.chooseRepetition(QStringLiteral("monthly"));
    s.pickDay("untilChip", QDate(2025, 12, 12));
    QCOMPARE(s.pillLabel("untilChip"), QStringLiteral("Last payment: 12 Dec 2025"));
    QVERIFY(s.get<QAbstractButton>("untilClearButton")->isVisibleTo(s.sheet));

    // Once and back again: the form keeps the day.
    s.chooseRepetition(QStringLiteral("none"));
    // While "none" is selected the day is hidden but not forgotten, so switching to "yearly"
    // brings it back. What gets written is decided only on saving.
    s.chooseRepetition(QStringLiteral("yearly"));
    QCOMPARE(s.sheet->lastPaymentDay(), std::optional<QString>(QStringLiteral("2025-12-12")));
    s.save();
    QTRY_VERIFY(s.closed());
    const Expense rule = onlyNewRow(fx);
    QCOMPARE(rule.recurrence, QStringLiteral("yearly"));
    QCOMPARE(rule.recurrenceUntil, std::optional<QString>(QStringLiteral("2025-12-12")));

    // The same day chosen, then Once: the end is not written.
    OpenSheet once(fx);
    // A second sheet over the same fixture, opened after the first has closed. The rule saved
    // above remains in the database.
    QTest::keyClicks(once.field("amountField"), QStringLiteral("100"));
    once.chooseRepetition(QStringLiteral("weekly"));
    once.pickDay("untilChip", QDate(2025, 6, 1));
    once.chooseRepetition(QStringLiteral("none"));
    once.save();
    QTRY_VERIFY(once.closed());
    // The rule's id is left out, since otherwise two rows would be found and the helper would
    // abort.
    const Expense oneOff = onlyNewRow(fx, {rule.id});
    QCOMPARE(oneOff.recurrence, QStringLiteral("none"));
    QCOMPARE(oneOff.recurrenceUntil, std::nullopt);

    // The clear action removes the day again.
    OpenSheet cleared(fx, {.edit = fx.expense(rule.id)});
    // Clearing empties the day but leaves the repetition alone, so the saved rule runs on without
    // an end.
    cleared.click("untilClearButton");
    QCOMPARE(cleared.pillLabel("untilChip"), QStringLiteral("Last payment: \u2014"));
    cleared.save();
    QTRY_VERIFY(cleared.closed());
    QCOMPARE(fx.expense(rule.id)->recurrenceUntil, std::nullopt);
}

void TestQuickAddSheet::hiddenNoteIsStillSaved() {
    FeedFixture fx(now);
    OpenSheet s(fx);
    QVERIFY(!s.visible("noteField"));
    s.click("noteToggle");
    QVERIFY(s.visible("noteField"));
    QTest::keyClicks(s.field("noteField"), QStringLiteral("  for the office  "));
    // Hides the field without clearing it, so a note cannot be lost by folding it away. On saving,
    // the spaces around the text are removed.
    s.click("noteToggle");
    QVERIFY(!s.visible("noteField"));
    QTest::keyClicks(s.field("amountField"), QStringLiteral("40"));
    s.save();
    QTRY_VERIFY(s.closed());
    QCOMPARE(onlyNewRow(fx).note, QStringLiteral("for the office"));
}

void TestQuickAddSheet::suggestionFillsTheFormButKeepsDateAndRepetition() {
    FeedFixture fx(now);
    // Creates the default tags, among them the id used below, so that the suggestion's tag has a
    // chip to select.
    await(fx.db().seedIfEmpty());
    const QString tag = QStringLiteral("7a000001-0000-4000-8000-000000000001");
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Cinema"), 45050, QStringLiteral("2025-03-01"),
                  QStringLiteral("USD"), tag);
    OpenSheet s(fx);
    // Suggestions and tags load separately, so both are awaited before the click that relies on
    // them.
    QTRY_COMPARE(s.suggestionChips().size(), 1);
    QTRY_VERIFY(!s.tagChips().isEmpty());
    s.pickDay("dateChip", QDate(2025, 3, 8));
    QCOMPARE(s.pillLabel("dateChip"), QStringLiteral("8 Mar"));
    // Typed so that the suggestion has something to overwrite: the field must then read "450.50",
    // with no trace of the 7.
    QTest::keyClicks(s.field("amountField"), QStringLiteral("7"));

    QTest::mouseClick(s.suggestionChips().first(), Qt::LeftButton);
    QCOMPARE(s.field("titleField")->text(), QStringLiteral("Cinema"));
    QCOMPARE(s.field("amountField")->text(), QStringLiteral("450.50"));
    QCOMPARE(s.sheet->currency(), Currency::usd);
    QCOMPARE(s.get<SegmentedControl>("currencyToggle")->currentIndex(), 1);
    QCOMPARE(s.sheet->selectedTagId(), std::optional<QString>(tag));
    // The day picked by hand wins over the suggested expense's own 2025-03-01.
    QCOMPARE(s.sheet->dayKey(), QStringLiteral("2025-03-08"));
    QCOMPARE(s.sheet->recurrence(), QStringLiteral("none"));
    // Nothing is written until Save.
    QCOMPARE(fx.liveExpenses().size(), 1);

    s.save();
    QTRY_VERIFY(s.closed());
    const Expense row = onlyNewRow(fx, {QStringLiteral("e1")});
    QCOMPARE(row.spentOn, QStringLiteral("2025-03-08"));
    QCOMPARE(row.amountMinor, qint64(45050));
    QCOMPARE(row.currency, QStringLiteral("USD"));
    QCOMPARE(row.tagId, std::optional<QString>(tag));
}

void TestQuickAddSheet::tappingTheSelectedTagClearsIt() {
    FeedFixture fx(now);
    await(fx.db().seedIfEmpty());
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Bus"), 6000, QStringLiteral("2025-03-11"),
                  QStringLiteral("RUB"), QStringLiteral("7a000001-0000-4000-8000-000000000002"));
    OpenSheet s(fx, {.edit = fx.expense(QStringLiteral("e1"))});
    // Six is the number of default tags. Waiting for all of them makes sure the selected one is
    // there before the search.
    QTRY_COMPARE(s.tagChips().size(), 6);
    TagChip *selected = nullptr;
    for (TagChip *chip : s.tagChips()) {
        if (chip->isSelected())
            selected = chip;
    }
    QVERIFY(selected);
    QTest::mouseClick(selected, Qt::LeftButton);
    QVERIFY(!selected->isSelected());
    // A second tap on the selected chip leaves no tag at all; the choice does not fall back to
    // another one.
    QCOMPARE(s.sheet->selectedTagId(), std::nullopt);
    s.save();
    QTRY_VERIFY(s.closed());
    // Saving has to write the missing tag over the old id; treating "no tag" as "unchanged" would
    // keep it.
    QCOMPARE(fx.expense(QStringLiteral("e1"))->tagId, std::nullopt);
}

void TestQuickAddSheet::deleteRemovesTheRowAndCloses() {
    FeedFixture fx(now);
    fx.addExpense(QStringLiteral("e1"), QStringLiteral("Bus"), 6000, QStringLiteral("2025-03-11"));
    const auto month = fx.state->monthExpensesProvider.listen([] {});
    // valueOr({}) makes a list that is still loading look empty. Seeing the one row first ensures
    // that the empty list after the deletion means something.
    QTRY_COMPARE(fx.state->monthExpensesProvider.read().valueOr({}).size(), 1);

    OpenSheet s(fx, {.edit = fx.expense(QStringLiteral("e1"))});
    s.click("deleteButton");
    QTRY_VERIFY(s.closed());
    QTRY_VERIFY(fx.state->monthExpensesProvider.read().valueOr({}).isEmpty());
    // The row can still be read by its id: deleting only marks it, and the month's list leaves
    // marked rows out. It also becomes pending, like a newly saved one.
    const Expense row = *fx.expense(QStringLiteral("e1"));
    QVERIFY(row.deleted);
    QVERIFY(row.pending);
}

// Generates main() with an application object. The .moc file has to be included after the class,
// because its Q_OBJECT code is generated from this source and not from a header.
QTEST_MAIN(TestQuickAddSheet)
#include "tst_quick_add_sheet.moc"
