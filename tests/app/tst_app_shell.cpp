/*
 * Tests the application shell in real, shown windows: which navigation appears at which width, how
 * tabs build and drop their screens, which key presses act as shortcuts, and how an open sheet or
 * settings page blocks them. Several tests go through ShellWindow, whose screen factory counts the
 * builds per tab; the others set up a shell of their own. Widgets are found by object name. After
 * key presses and page changes, settle() jumps running animations to their end and delivers
 * pending deletions, so the checks that follow see a window at rest.
 */
#include "app/app_shell.h"
#include "core/l10n/language_installer.h"
#include "ui/theme/dark_theme.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/empty_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

using namespace braskfin;

namespace {

// Brings everything under `root` to rest without waiting in real time.
void settle(QObject *root) {
    for (auto *a : root->findChildren<QVariantAnimation *>()) {
        // An animation that loops forever has a negative loop count and no total duration, so
        // there is no end to jump to and it is left running.
        if (a->state() == QAbstractAnimation::Running && a->loopCount() > 0)
            a->setCurrentTime(a->totalDuration());
    }
    QCoreApplication::processEvents();
    // processEvents() leaves deleteLater() requests pending when no event loop is running, so they
    // are sent explicitly. Without this, checks that a page or screen is gone could still find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window holding a shell whose tab screens are labels counting how often each tab was built.
struct ShellWindow {
    QMainWindow window;
    // Owned by `window` once it is set as the central widget, hence the plain pointer.
    AppShell *shell = nullptr;
    QLabel *banner = new QLabel(QStringLiteral("A new version is available"));
    int builds[AppShell::tabCount] = {};

    explicit ShellWindow(int width) {
        banner->setObjectName(QStringLiteral("updateBanner"));
        // The screen factory captures `this` to count into `builds`, so the shell may call it only
        // while this object lives. The last callback opens a sheet, which lets the tests see
        // through isAppSheetOpen() that the add action was triggered.
        shell = new AppShell({[this](int tab) -> QWidget * {
                                  ++builds[tab];
                                  auto *screen = new QLabel(QStringLiteral("screen %1").arg(tab));
                                  screen->setObjectName(QStringLiteral("screen%1").arg(tab));
                                  return screen;
                              },
                              {},
                              [](QWidget *context) { showAppSheet(context, new QLabel(QStringLiteral("editor"))); }},
                             banner);
        window.setCentralWidget(shell);
        window.resize(width, 800);
        window.show();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // press() depends on it.
        QApplication::setActiveWindow(&window);
    }

    // A widget that does not exist counts as not visible, so the tests hold whether the shell
    // hides an unused part or removes it. isVisible() also needs every parent up to the window to
    // be visible.
    bool visible(const char *name) const {
        auto *w = window.findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisible();
    }
    // Sends the key to whatever holds the focus, as a real key press would arrive, instead of
    // aiming at the shell. QVERIFY returns from this helper only: with no focus widget the test is
    // marked as failed, but the caller carries on.
    void press(int key, Qt::KeyboardModifiers mods) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, Qt::Key(key), mods);
        settle(&window);
    }
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { applyDarkTheme(*qApp); }

    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // 719 and 720 lie on either side of the switch: 720 is the first wide width.
        QTest::newRow("719") << 719 << false;
        QTest::newRow("720") << 720 << true;
        QTest::newRow("1100") << 1100 << true;
    }
    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        ShellWindow w(width);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QCOMPARE(w.shell->isWideLayout(), wide);
        QCOMPARE(w.visible("navigationRail"), wide);
        QCOMPARE(w.visible("settingsButton"), wide);
        QCOMPARE(w.visible("railLogo"), wide);
        QCOMPARE(w.visible("bottomBar"), !wide);
        QCOMPARE(w.visible("addButton"), !wide);
        // The banner sits above the content in both layouts, and right of the rail in the wide one.
        QWidget *content = w.window.findChild<QWidget *>(QStringLiteral("tabContent"));
        QVERIFY(w.banner->isVisible());
        // Both positions are mapped to the window, because coordinates relative to different
        // parents could not be compared.
        QVERIFY(w.banner->mapTo(&w.window, QPoint()).y() < content->mapTo(&w.window, QPoint()).y());
        if (wide) {
            auto *rail = w.window.findChild<QWidget *>(QStringLiteral("navigationRail"));
            // Takes the rail to start at the left edge, so that its width marks where the content
            // may begin.
            QVERIFY(w.banner->mapTo(&w.window, QPoint()).x() >= rail->width());
        }
        for (int tab = 0; tab < AppShell::tabCount; ++tab) {
            // Each layout has its own set of buttons, named by prefix and tab index, such as
            // railDestination0 and barDestination0.
            const char *prefix = wide ? "railDestination" : "barDestination";
            auto *d = w.window.findChild<QAbstractButton *>(QString::fromLatin1(prefix) + QString::number(tab));
            QVERIFY(d && d->isVisible());
            QCOMPARE(d->text(), AppShell::tabLabel(tab));
        }
    }

    void addButtonOnlyOnFeedWhenNarrow() {
        ShellWindow w(700);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The shell starts on tab 0, so that tab is visited last: this checks that the add button
        // comes back, and leaves it visible for the click after the loop.
        for (int tab : {1, 2, 3, 0}) {
            QTest::mouseClick(w.window.findChild<QAbstractButton *>(QStringLiteral("barDestination%1").arg(tab)),
                              Qt::LeftButton);
            QCOMPARE(w.shell->currentTab(), tab);
            QCOMPARE(w.visible("addButton"), tab == 0);
        }
        QTest::mouseClick(w.window.findChild<QAbstractButton *>(QStringLiteral("addButton")), Qt::LeftButton);
        QVERIFY(isAppSheetOpen(&w.window));
    }

    void resizingKeepsTheTab() {
        ShellWindow w(1100);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Tab 2 is not the starting tab, so a shell that fell back to its first tab on a layout
        // change would be caught.
        w.shell->setCurrentTab(2);
        w.window.resize(700, 800);
        // Checked without running the event loop in between, so the layout must have switched by
        // the time resize() returns.
        QVERIFY(!w.shell->isWideLayout());
        QCOMPARE(w.shell->currentTab(), 2);
        QVERIFY(!w.visible("addButton"));
        w.window.resize(1100, 800);
        QCOMPARE(w.shell->currentTab(), 2);
        QCOMPARE(w.builds[2], 1); // a layout change is no visit
    }

    // Each row gives a key with its modifiers, the tab expected afterwards and whether the editor
    // sheet should be open. The test starts every row on tab 3.
    void shortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("sheet");
        for (auto [mod, name] : {std::pair{Qt::ControlModifier, "Ctrl"}, std::pair{Qt::MetaModifier, "Meta"}}) {
            // With i = 1 this makes the row "Ctrl+2", which sends Key_2 and expects tab 1: the
            // digits count from one, the tabs from zero.
            for (int i = 0; i < 4; ++i)
                QTest::addRow("%s+%d", name, i + 1) << int(Qt::Key_1 + i) << int(mod) << i << false;
            QTest::addRow("%s+N", name) << int(Qt::Key_N) << int(mod) << 3 << true;
        }
        // From here on the rows are key presses that must be ignored: the shell stays on tab 3 and
        // no sheet opens. An extra modifier is enough to make a combination a different one.
        QTest::newRow("Ctrl+Shift+3") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::ShiftModifier) << 3 << false;
        // On some keyboard layouts Shift+3 arrives as the number sign instead of the digit, so
        // both forms are covered.
        QTest::newRow("Ctrl+Shift+#") << int(Qt::Key_NumberSign) << int(Qt::ControlModifier | Qt::ShiftModifier) << 3
                                      << false;
        QTest::newRow("Ctrl+Alt+2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::AltModifier) << 3 << false;
        QTest::newRow("Ctrl+Meta+2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::MetaModifier) << 3 << false;
        // A keypad digit has the same key code as the one in the top row; only the modifier tells
        // them apart.
        QTest::newRow("keypad Ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::KeypadModifier) << 3 << false;
        QTest::newRow("plain 1") << int(Qt::Key_1) << int(Qt::NoModifier) << 3 << false;
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << int(Qt::ControlModifier) << 3 << false;
        QTest::newRow("Ctrl+Shift+N") << int(Qt::Key_N) << int(Qt::ControlModifier | Qt::ShiftModifier) << 3 << false;
    }
    void shortcuts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, tab);
        QFETCH(bool, sheet);
        ShellWindow w(1100);
        // Being exposed is not enough here: key presses need a focus widget, and that needs an
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.shell->setCurrentTab(3);
        // No click first: the shell took the focus when it was shown.
        w.press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.shell->currentTab(), tab);
        QCOMPARE(isAppSheetOpen(&w.window), sheet);
    }

    void shortcutsWinOverAFocusedTextField() {
        QMainWindow window;
        // The tab switch at the end may delete the field along with its screen; the guarded
        // pointer then becomes null instead of dangling.
        QPointer<QLineEdit> field;
        auto *shell = new AppShell({[&field](int tab) -> QWidget * {
                                        if (tab != 0)
                                            return nullptr;
                                        field = new QLineEdit;
                                        return field.data();
                                    },
                                    {}});
        window.setCentralWidget(shell);
        window.resize(1100, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // The plain digit first proves that the field has the focus and takes typed text. Only
        // then does the next key press show that a shortcut is handled ahead of typing.
        QTest::keyClick(field, Qt::Key_1, Qt::NoModifier);
        QCOMPARE(field->text(), QStringLiteral("1"));
        QTest::keyClick(field, Qt::Key_2, Qt::MetaModifier);
        QCOMPARE(shell->currentTab(), 1);
        // Either the field went away with its screen, or it still holds just "1"; the digit of the
        // shortcut must not have been typed into it.
        QVERIFY(!field || field->text() == u"1");
    }

    void shortcutsDeadWhileASheetIsOpen() {
        ShellWindow w(1100);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.press(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(isAppSheetOpen(&w.window));
        w.press(Qt::Key_2, Qt::ControlModifier);
        w.press(Qt::Key_3, Qt::MetaModifier);
        QCOMPARE(w.shell->currentTab(), 0);
        // Even a key sent to the shell itself does nothing while the sheet is up.
        QTest::keyClick(w.shell, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(w.shell->currentTab(), 0);

        // Closing the sheet must bring the shortcuts back. press() needs a focus widget, so the
        // next call also checks that the focus returned to the window.
        w.press(Qt::Key_Escape, Qt::NoModifier);
        QVERIFY(!isAppSheetOpen(&w.window));
        w.press(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(w.shell->currentTab(), 1);
    }

    void settingsPageIsPushedAndComesBack() {
        ShellWindow w(1100);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.shell->setCurrentTab(1);
        QTest::mouseClick(w.window.findChild<QAbstractButton *>(QStringLiteral("settingsButton")), Qt::LeftButton);
        // Needed after a mouse click, since only press() settles by itself.
        settle(&w.window);
        QVERIFY(w.shell->isSettingsOpen());
        QVERIFY(w.visible("settingsPage"));
        QVERIFY(!w.visible("navigationRail"));
        // With the settings page open the shortcut must be ignored, so the tab beneath stays at 1.
        // The same key works again once the page is closed.
        w.press(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(w.shell->currentTab(), 1);

        QTest::mouseClick(w.window.findChild<QAbstractButton *>(QStringLiteral("backButton")), Qt::LeftButton);
        settle(&w.window);
        QVERIFY(!w.shell->isSettingsOpen());
        // The page must be deleted and not just hidden, which can be seen only after settle() has
        // delivered the pending deletions.
        QVERIFY(!w.window.findChild<QWidget *>(QStringLiteral("settingsPage")));
        QCOMPARE(w.shell->currentTab(), 1);
        w.press(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(w.shell->currentTab(), 2);
    }

    void aTabSwitchBuildsItsScreenAnew() {
        ShellWindow w(1100);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.shell->setCurrentTab(1);
        // Becomes null when the widget is deleted, which is how the test later sees that the first
        // screen was dropped and not kept for reuse.
        QPointer<QWidget> firstCalendar = w.shell->currentScreen();
        QCOMPARE(firstCalendar->objectName(), QStringLiteral("screen1"));
        w.shell->setCurrentTab(0);
        w.shell->setCurrentTab(1);
        settle(&w.window);
        QCOMPARE(w.builds[1], 2);
        QVERIFY(!firstCalendar); // the screen of the earlier visit is gone
        QCOMPARE(w.shell->currentScreen()->objectName(), QStringLiteral("screen1"));
        w.shell->setCurrentTab(1);
        QCOMPARE(w.builds[1], 2); // choosing the selected tab again is no new visit
        QCOMPARE(w.builds[0], 2); // one at start, one on the visit
    }

    void labelsFollowTheLanguage() {
        QMainWindow window;
        auto *shell = new AppShell({});
        window.setCentralWidget(shell);
        window.resize(1100, 800);
        window.show();
        // This screen is built while the interface is still in English, so the title checked below
        // must change on an existing widget, not on a newly made one.
        shell->setCurrentTab(1);
        LanguageInstaller::install(QStringLiteral("ru"));
        QCoreApplication::processEvents(); // the language change reaches widgets as a posted event
        const QStringList russian{QStringLiteral("Лента"), QStringLiteral("Календарь"), QStringLiteral("Планы"),
                                  QStringLiteral("Статистика")};
        for (int tab = 0; tab < AppShell::tabCount; ++tab) {
            auto *d = window.findChild<QAbstractButton *>(QStringLiteral("railDestination%1").arg(tab));
            QCOMPARE(d->text(), russian[tab]);
        }
        QCOMPARE(qobject_cast<EmptyState *>(shell->currentScreen())->title(), russian[1]);
        QCOMPARE(window.findChild<QAbstractButton *>(QStringLiteral("settingsButton"))->accessibleName(),
                 QStringLiteral("Настройки"));
        // Switching back checks that an open window follows a second change too, and restores the
        // application-wide language for the tests after this one.
        LanguageInstaller::install(QStringLiteral("en"));
        QCoreApplication::processEvents();
        QCOMPARE(window.findChild<QAbstractButton *>(QStringLiteral("railDestination3"))->text(),
                 QStringLiteral("Stats"));
    }

    void tabsWithoutAScreenShowTheirName() {
        QMainWindow window;
        auto *shell = new AppShell({});
        window.setCentralWidget(shell);
        window.resize(1100, 800);
        window.show();
        for (int tab = 0; tab < AppShell::tabCount; ++tab) {
            shell->setCurrentTab(tab);
            // The cast gives null for any other widget type, so the check after it proves that a
            // tab without a screen of its own falls back to an EmptyState.
            auto *empty = qobject_cast<EmptyState *>(shell->currentScreen());
            QVERIFY(empty);
            QCOMPARE(empty->title(), AppShell::tabLabel(tab));
        }
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
