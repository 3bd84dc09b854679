/*
 * Drives the custom widgets with synthetic input and checks their state, geometry and painted
 * pixels. Helpers keep this quick and repeatable: finishAnimations() jumps to the end of
 * animations instead of waiting for them, hover() and drag() build pointer events by hand, and
 * panelOf() finds the open sheet. Tests of sheets start a coroutine, settle the animations, act on
 * the sheet and settle again before they look at the coroutine's result. Without that second step
 * the closing animation and queued calls might still be pending.
 */
#include "ui/theme/dark_theme.h"
#include "ui/theme/palette.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/brask_logo.h"
#include "ui/widgets/date_picker.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/glass_card.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/tag_chip.h"
#include "ui/widgets/text_field.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <optional>

using namespace braskfin;

namespace {

// Jumps every running animation under `root` to its end, then lets what waited on them run.
void finishAnimations(QObject *root) {
    for (auto *a : root->findChildren<QVariantAnimation *>()) {
        // An endless animation has a loop count of -1 and no end to jump to, so it is left
        // running.
        if (a->state() == QAbstractAnimation::Running && a->loopCount() > 0)
            a->setCurrentTime(a->totalDuration());
    }
    // The order matters: delivered events may call deleteLater(), and processEvents() can leave
    // such objects alive, so the second call deletes them explicitly. Later findChild() calls then
    // no longer meet them.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The events go straight to the widget, so the result does not depend on where the real pointer
// is, and sendEvent() returns after the widget has handled them.
void hover(QWidget *w, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
}

// Drags `panel` down by `dy` pixels over `ms` milliseconds, starting near its top.
void drag(QWidget *panel, qreal dy, ulong ms) {
    const QPointF start(panel->width() / 2.0, 10);
    const auto send = [panel](QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                              ulong at) {
        QMouseEvent e(type, pos, panel->mapToGlobal(pos), button, buttons, {});
        e.setTimestamp(at);
        QApplication::sendEvent(panel, &e);
    };
    // Timestamps are made up rather than measured, so the speed of a drag does not depend on the
    // machine's load: 40 px in 20 ms is 2 px per ms. The clock is static and jumps by 10000 per
    // drag, which puts a later gesture after an earlier one as long as ms stays below that.
    static ulong clock = 1000;
    clock += 10000;
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, clock);
    // The whole distance comes in a single move. The release repeats its local position and time.
    send(QEvent::MouseMove, start + QPointF(0, dy), Qt::NoButton, Qt::LeftButton, clock + ms);
    send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::LeftButton, Qt::NoButton, clock + ms);
}

// An editor that asks for more width than any sheet gives.
QWidget *wideEditor() {
    auto *editor = new QWidget;
    editor->setObjectName(QStringLiteral("editor"));
    auto *layout = new QVBoxLayout(editor);
    // The label does not wrap, so it wants the width of all 200 letters in one line and pushes a
    // sheet to its width limit.
    auto *label = new QLabel(QString(200, u'x'), editor);
    layout->addWidget(label);
    editor->setMinimumHeight(200);
    return editor;
}

// Returns whichever form the open sheet has, or null when there is no overlay or neither panel is
// in it.
QWidget *panelOf(QMainWindow &window) {
    auto *overlay = window.findChild<QWidget *>(QStringLiteral("appSheetOverlay"));
    if (!overlay)
        return nullptr;
    if (auto *d = overlay->findChild<QWidget *>(QStringLiteral("appSheetDialog")))
        return d;
    return overlay->findChild<QWidget *>(QStringLiteral("appSheetBottomSheet"));
}

} // namespace

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyDarkTheme(*qApp); }

    void glassCardReturnsExactlyToRest() {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *card = new GlassCard(new QLabel(QStringLiteral("Spent in May")), QMargins(16, 16, 16, 16));
        layout->addWidget(card);
        host.resize(300, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Taken once the window is exposed and the layout has settled, because an earlier grab
        // could differ in size from the one compared at the end.
        const QImage rest = card->grab().toImage();
        const QMargins restMargins = card->contentLayout()->contentsMargins();

        hover(card, true);
        finishAnimations(card);
        QCOMPARE(card->hoverProgress(), 1.0);
        // Full hover brings a graphics effect and changed margins. Seeing both here gives the
        // later checks of their removal a meaning.
        QVERIFY(card->graphicsEffect());
        QVERIFY(card->contentLayout()->contentsMargins() != restMargins);

        // Leave half way back in, then out again before the animation ends.
        hover(card, false);
        hover(card, true);
        hover(card, false);
        finishAnimations(card);
        QCOMPARE(card->hoverProgress(), 0.0);
        QVERIFY(!card->graphicsEffect());
        QCOMPARE(card->contentLayout()->contentsMargins(), restMargins);
        // Comparing pixels catches what the progress value cannot show, such as an offset of one
        // pixel left by rounding.
        QCOMPARE(card->grab().toImage(), rest);
    }

    void glassCardTapsOnlyWithAnAction() {
        int taps = 0;
        GlassCard plain;
        plain.resize(200, 80);
        QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(100, 40));
        // NoFocus keeps a card without an action out of the tab order.
        QCOMPARE(plain.focusPolicy(), Qt::NoFocus);

        GlassCard tappable(nullptr, QMargins(), [&taps] { ++taps; });
        tappable.resize(200, 80);
        QTest::mouseClick(&tappable, Qt::LeftButton, {}, QPoint(100, 40));
        QCOMPARE(taps, 1);
        // A press that leaves the card before release is no tap.
        QTest::mousePress(&tappable, Qt::LeftButton, {}, QPoint(100, 40));
        // The release reaches the card although x = 500 lies outside its 200 px width, as it does
        // for a real pressed mouse, so the card has to check the position itself.
        QTest::mouseRelease(&tappable, Qt::LeftButton, {}, QPoint(500, 40));
        QCOMPARE(taps, 1);
    }

    void logoDotsStayHalfAPerimeterApart_data() {
        QTest::addColumn<qreal>("orbit");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        // The outline is 4 slanted edges of sqrt(48^2 + 24^2) and 2 upright ones of 60.
        const qreal slant = std::hypot(48.0, 24.0);
        // In grid units a slant is about 53.67 and the whole outline about 334.66.
        const qreal length = 4 * slant + 120;
        QTest::newRow("start") << 0.0 << QPointF(60, 6) << QPointF(60, 114);
        // A quarter of the outline is one slant plus 30 along the upright edge, so the dots stand
        // level at (108, 60) and (12, 60).
        QTest::newRow("quarter") << 0.25 << QPointF(108, 6 + 24 + (length / 4 - slant))
                                 << QPointF(12, 90 - (length / 4 - slant));
        QTest::newRow("half") << 0.5 << QPointF(60, 114) << QPointF(60, 6);
        // 1.25 is a full round plus a quarter and must give the points of the quarter row.
        QTest::newRow("wraps") << 1.25 << QPointF(108, 30 + (length / 4 - slant))
                               << QPointF(12, 90 - (length / 4 - slant));
    }
    void logoDotsStayHalfAPerimeterApart() {
        QFETCH(qreal, orbit);
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        const QPointF a = HexLogo::pointOnOutline(orbit);
        // The second dot is the first one half a round further on. From 0.5 this asks for 1.0,
        // which has to wrap to the start at (60, 6).
        const QPointF b = HexLogo::pointOnOutline(orbit + 0.5);
        // The expected points come from floating-point sums, so a tiny distance is allowed in
        // place of exact equality.
        QVERIFY2(QLineF(a, first).length() < 1e-9, qPrintable(QStringLiteral("%1,%2").arg(a.x()).arg(a.y())));
        QVERIFY2(QLineF(b, second).length() < 1e-9, qPrintable(QStringLiteral("%1,%2").arg(b.x()).arg(b.y())));
    }

    void logoPaintsAmberDotsOnTheGrid() {
        // At 240 px the grid scales by 2: the dots (radius 6) sit on (120,12) and (120,228).
        QImage image(240, 240, QImage::Format_ARGB32_Premultiplied);
        image.fill(Palette::background);
        QPainter p(&image);
        HexLogo::paint(p, 240, 0);
        p.end();
        QCOMPARE(image.pixelColor(120, 12).rgb(), Palette::highlight.rgb());
        QCOMPARE(image.pixelColor(120, 228).rgb(), Palette::highlight.rgb());
        // In grid units this is (108, 60), the middle of the right upright edge, away from both
        // dots.
        QCOMPARE(image.pixelColor(216, 120).rgb(), Palette::primary.rgb()); // the outer outline at x = 108
    }

    void logoLoopsEverySevenSeconds() {
        BraskLogo logo(64);
        QCOMPARE(logo.orbitAnimation()->duration(), 7000);
        QCOMPARE(logo.orbitAnimation()->loopCount(), -1);
        logo.show();
        QCOMPARE(logo.orbitAnimation()->state(), QAbstractAnimation::Running);
    }

    void tagChipMarks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("icon");
        QTest::newRow("known key") << "food"
                                   << "restaurant";
        QTest::newRow("empty key") << ""
                                   << "";
        QTest::newRow("unknown key") << "rocket"
                                     << "";
    }
    void tagChipMarks() {
        QFETCH(QString, key);
        QFETCH(QString, icon);
        TagChip chip(QStringLiteral("Еда"), QStringLiteral("#F0B13F"), key);
        QCOMPARE(chip.iconName(), icon);
        // The colour is expected in every row, so an unknown or empty key costs the chip its icon
        // but not its colour.
        QCOMPARE(chip.color(), QColor(0xF0, 0xB1, 0x3F));
    }

    void tagChipSelectionSettles() {
        // A text that is no colour must leave a usable chip in the muted colour, not make its
        // construction fail.
        TagChip chip(QStringLiteral("Дом"), QStringLiteral("not a colour"), QStringLiteral("home"));
        QCOMPARE(chip.color(), Palette::textMuted);
        int taps = 0;
        connect(&chip, &TagChip::tapped, this, [&taps] { ++taps; });
        // No layout sizes the chip here, so it gets its preferred size before the click is aimed
        // at its centre.
        chip.resize(chip.sizeHint());
        QTest::mouseClick(&chip, Qt::LeftButton, {}, chip.rect().center());
        QCOMPARE(taps, 1);
        chip.setSelected(true);
        finishAnimations(&chip);
        QCOMPARE(chip.selectionProgress(), 1.0);
        chip.setSelected(false);
        finishAnimations(&chip);
        QCOMPARE(chip.selectionProgress(), 0.0);
    }

    // 720 and 719 sit on either side of the switch between dialog and bottom sheet. The last
    // column is the expected upper limit; at 400 the window itself is narrower than the 560 a
    // bottom sheet may take.
    void sheetPresentation_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("720 is wide") << 720 << "appSheetDialog" << 520;
        QTest::newRow("1100") << 1100 << "appSheetDialog" << 520;
        QTest::newRow("719 is narrow") << 719 << "appSheetBottomSheet" << 560;
        QTest::newRow("700") << 700 << "appSheetBottomSheet" << 560;
        QTest::newRow("400") << 400 << "appSheetBottomSheet" << 400;
    }
    void sheetPresentation() {
        QFETCH(int, windowWidth);
        QFETCH(QString, panel);
        QFETCH(int, maxWidth);
        QMainWindow window;
        window.resize(windowWidth, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool done = false;
        // The pointers are passed as arguments instead of being captured. A coroutine copies its
        // parameters into its frame, whereas captures live in the lambda object, a temporary that
        // is gone after this statement while the coroutine is still suspended.
        auto task = [](QMainWindow *w, bool *flag) -> QCoro::Task<> {
            co_await showAppSheet(w, wideEditor());
            *flag = true;
        }(&window, &done);
        // A QCoro task starts running when it is called, so the sheet is open already, before any
        // event has been processed.
        QVERIFY(isAppSheetOpen(&window));
        finishAnimations(&window);
        QWidget *p = panelOf(window);
        QVERIFY(p);
        QCOMPARE(p->objectName(), panel);
        QVERIFY2(p->width() <= maxWidth, qPrintable(QString::number(p->width())));
        // The wide editor makes the panel take all it may. A dialog leaves 80 px of the window
        // free: 720 gives 640, so the limit of 520 decides. A bottom sheet may fill the window, so
        // 400 gives 400. The centre check below allows one pixel because 560 in 719 leaves 79.5 on
        // each side.
        QCOMPARE(p->width(), std::min(maxWidth, panel == u"appSheetDialog" ? windowWidth - 80 : windowWidth));
        // Centred along the width; a bottom sheet rests on the bottom edge.
        QVERIFY(std::abs(p->geometry().center().x() - window.rect().center().x()) <= 1);
        if (panel == u"appSheetBottomSheet")
            QCOMPARE(p->geometry().bottom(), window.rect().bottom());

        // The barrier closes it and the task completes.
        auto *overlay = window.findChild<QWidget *>(QStringLiteral("appSheetOverlay"));
        // The point has to miss the panel. Even a bottom sheet as wide as the window must start
        // further down for this click to hit the barrier.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
        // The sheet counts as closed from the click on, before its animation has ended; the task
        // is checked after settling.
        QVERIFY(!isAppSheetOpen(&window));
        finishAnimations(&window);
        QVERIFY(done);
    }

    void tallEditorsScroll_data() {
        // The two widths lie on either side of 720, so both forms of the sheet are covered.
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("dialog") << 1000;
        QTest::newRow("bottom sheet") << 600;
    }
    void tallEditorsScroll() {
        QFETCH(int, windowWidth);
        QMainWindow window;
        window.resize(windowWidth, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *editor = wideEditor();
        // 2000 px cannot fit into the 700 px window, so the panel must stop at the window's edges
        // and scroll its content.
        editor->setMinimumHeight(2000);
        showAppSheet(&window, editor);
        finishAnimations(&window);
        QWidget *panel = panelOf(window);
        QVERIFY(panel->geometry().top() >= 0);
        QVERIFY(panel->geometry().bottom() <= window.rect().bottom());
        auto *scroll = panel->findChild<QScrollArea *>();
        // A maximum above 0 means the content is taller than the visible part, so the editor was
        // not squeezed to fit.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        closeAppSheet(editor);
        finishAnimations(&window);
    }

    void sheetClosesByEditorEscapeAndDrag() {
        QMainWindow window;
        window.resize(600, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Counts the coroutines that resumed after their sheet closed, so each way of closing has
        // to raise it by exactly one.
        int closed = 0;
        const auto open = [&] {
            auto *editor = wideEditor();
            // The returned task is dropped at once. A QCoro coroutine runs on regardless, and its
            // pointers are parameters for the same reason as in sheetPresentation().
            [](QMainWindow *w, QWidget *e, int *count) -> QCoro::Task<> {
                co_await showAppSheet(w, e);
                ++*count;
            }(&window, editor, &closed);
            finishAnimations(&window);
            return editor;
        };

        QWidget *editor = open();
        // Called with the label, not the editor itself: closeAppSheet() has to find the sheet from
        // a widget nested inside it, as a button in a form would need.
        QVERIFY(closeAppSheet(editor->findChild<QLabel *>()));
        finishAnimations(&window);
        QCOMPARE(closed, 1);

        open();
        // The key goes to the overlay directly, so the test does not depend on which widget has
        // the focus.
        QTest::keyClick(window.findChild<QWidget *>(QStringLiteral("appSheetOverlay")), Qt::Key_Escape);
        finishAnimations(&window);
        QCOMPARE(closed, 2);

        open();
        QWidget *panel = panelOf(window);
        // 20 px in 400 ms is 0.05 px per ms, too little in both distance and speed. The panel
        // stays open, so the same pointer serves for the next drag.
        drag(panel, 20, 400);
        finishAnimations(&window);
        QCOMPARE(closed, 2); // a short slow drag springs back
        QCOMPARE(panel->geometry().bottom(), window.rect().bottom());
        // 40 px is still short, but at 2 px per ms the speed alone has to close the sheet.
        drag(panel, 40, 20);
        finishAnimations(&window);
        QCOMPARE(closed, 3); // a flick closes
        open();
        // Looks the panel up again, because the flick closed the earlier one. Here the distance
        // decides: 60% of the height spread over two seconds is slow.
        drag(panelOf(window), panelOf(window)->height() * 0.6, 2000);
        finishAnimations(&window);
        QCOMPARE(closed, 4); // so does a long slow drag
        QVERIFY(!isAppSheetOpen(&window));
    }

    void datePickerKeepsToItsRange() {
        const QDate first(2020, 1, 1), last(2020, 3, 10);
        MonthCalendar calendar(QDate(2019, 6, 1), first, last);
        QCOMPARE(calendar.selectedDate(), first); // an initial day before the range shows the first one
        // The calendar shows January 2020, the month of the corrected day, and the range has
        // nothing before it.
        QVERIFY(!calendar.canShowPrevious());
        // One day past the end. The setter ignores such a day instead of moving it to the nearest
        // allowed one, which would give 10 March; the constructor does correct its initial day.
        calendar.setSelectedDate(QDate(2020, 3, 11));
        QCOMPARE(calendar.selectedDate(), first);
        // March has to be on display before dayRect() is asked for its days.
        calendar.showMonth(QDate(2020, 3, 1));
        QVERIFY(!calendar.canShowNext());
        // The 11th lies in the shown month but outside the range, so the click must change
        // nothing. The click on the 10th that follows shows that clicks do work.
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.dayRect(QDate(2020, 3, 11)).center());
        QCOMPARE(calendar.selectedDate(), first);
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.dayRect(QDate(2020, 3, 10)).center());
        QCOMPARE(calendar.selectedDate(), QDate(2020, 3, 10));
        // Right would lead to 11 March, so the selection has to stay on the last allowed day.
        QTest::keyClick(&calendar, Qt::Key_Right);
        QCOMPARE(calendar.selectedDate(), last);
    }

    void datePickerSpeaksTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("firstColumnDay"); // the day of May 2024 in the grid's first column
        QTest::newRow("ru") << "ru_RU"
                            << "Май 2024" << 6; // weeks start on Monday
        QTest::newRow("en") << "en_US"
                            << "May 2024" << 5; // and on Sunday
    }
    void datePickerSpeaksTheInterfaceLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, title);
        QFETCH(int, firstColumnDay);
        // A default-constructed QLocale is the current default. It is put back at the end because
        // the whole process shares it, and later tests would otherwise run in this row's language.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        MonthCalendar calendar(QDate(2024, 5, 15), QDate(2020, 1, 1), QDate(2030, 1, 1));
        QCOMPARE(calendar.monthTitle(), title);
        // x = 0 is the leftmost column. 1 May 2024 was a Wednesday, so the first Sunday is the 5th
        // and the first Monday the 6th.
        QCOMPARE(calendar.dayRect(QDate(2024, 5, firstColumnDay)).x(), 0);
        QLocale::setDefault(before);
    }

    void datePickerDialogResult() {
        QMainWindow window;
        window.resize(800, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The outer optional tells whether the dialog has finished, the inner one holds the chosen
        // day and is empty after a cancel.
        std::optional<std::optional<QDate>> picked;
        // This lambda may capture by reference, because it is a named variable that outlives the
        // coroutine's suspension.
        auto run = [&]() -> QCoro::Task<> {
            picked = co_await showDatePicker(&window, QDate(2024, 5, 2), QDate(2020, 1, 1), QDate(2040, 1, 1));
        };
        run();
        finishAnimations(&window);
        auto *calendar = window.findChild<MonthCalendar *>();
        QVERIFY(calendar);
        // The dialog opened on 2 May, so a result of the 20th proves that the click was taken over
        // and not the initial day.
        QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->dayRect(QDate(2024, 5, 20)).center());
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QVERIFY(!isAppSheetOpen(&window));
        // Settling also carries out pending deletions; a closed sheet left in the window could
        // otherwise answer the later search for cancelButton.
        finishAnimations(&window);
        QVERIFY(picked.has_value());
        QCOMPARE(picked->value(), QDate(2024, 5, 20));

        // Cleared so that the second half cannot pass on the first result.
        picked.reset();
        run();
        finishAnimations(&window);
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        finishAnimations(&window);
        QVERIFY(picked.has_value());
        QVERIFY(!picked->has_value());
    }

    void segmentedControlChoosesOne() {
        SegmentedControl control;
        control.addSegment(QStringLiteral("₽"), Palette::rouble);
        control.addSegment(QStringLiteral("$"), Palette::dollar);
        // No layout sizes the control here, and the place of a segment depends on its width.
        control.resize(200, 40);
        // Has to be connected before the click, since a spy records just the signals sent after
        // its creation.
        QSignalSpy activated(&control, &SegmentedControl::activated);
        QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(1).center());
        QCOMPARE(control.currentIndex(), 1);
        QCOMPARE(activated.count(), 1);
        control.setCurrentIndex(0);
        QCOMPARE(activated.count(), 1); // selecting from code is not a choice of the person
    }

    void textFieldLabelFloats() {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *field = new TextField(QStringLiteral("Title"));
        field->setHint(QStringLiteral("Coffee"));
        auto *other = new TextField(QStringLiteral("Note"));
        layout->addWidget(field);
        layout->addWidget(other);
        host.show();
        // Focus events come in the active window, so the host is activated and waited for before
        // the calls to setFocus(); otherwise the label would have no reason to move.
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The first field may get the focus when the window becomes active, so it is moved away to
        // start from the resting state.
        other->setFocus();
        finishAnimations(&host);
        QCOMPARE(field->labelLift(), 0.0);
        QVERIFY(field->placeholderText().isEmpty()); // the hint waits until the label has moved away

        field->setFocus();
        finishAnimations(&host);
        QCOMPARE(field->labelLift(), 1.0);
        QCOMPARE(field->placeholderText(), QStringLiteral("Coffee"));

        QTest::keyClicks(field, QStringLiteral("Tea"));
        other->setFocus();
        finishAnimations(&host);
        QCOMPARE(field->labelLift(), 1.0); // text keeps it up
        // The focus is on the other field, so clearing the text removes the last reason for the
        // label to stay up.
        field->clear();
        finishAnimations(&host);
        QCOMPARE(field->labelLift(), 0.0);
    }

    void emptyStateFadesIn() {
        EmptyState state(QStringLiteral("receipt_long"), QStringLiteral("No notes yet"), QStringLiteral("Tap +"));
        state.resize(400, 400);
        state.show();
        QCOMPARE(state.entranceAnimation()->state(), QAbstractAnimation::Running);
        // The title's parent is the block that moves and fades as a whole, so position and effect
        // are read from it.
        auto *block = state.findChild<QLabel *>(QStringLiteral("emptyStateTitle"))->parentWidget();
        QVERIFY(block->graphicsEffect());
        // Read while the entrance is still at its beginning; the block has to end higher than
        // this.
        const int startY = block->y();
        finishAnimations(&state);
        QVERIFY(block->y() < startY);
        // Qt paints a widget with a graphics effect through an off-screen pixmap, so the effect
        // must not outlive the fade.
        QVERIFY(!block->graphicsEffect());
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
