#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace braskfin {

class BraskLogo;
class IconButton;
class NavigationDestinations;

// Where the shell gets its screens. Each factory is called anew for every visit; a factory that is empty or
// returns nullptr leaves an empty state in the screen's place.
struct AppShellScreens {
    // The screen of tab 0 Feed, 1 Calendar, 2 Plans or 3 Stats.
    std::function<QWidget *(int tab)> tab;
    // The body of the settings page, under the page's title bar with its back button.
    std::function<QWidget *()> settings;
    // Opens the new-expense editor over `context` (add button, Ctrl/Meta+N).
    std::function<void(QWidget *context)> newExpense{};
};

// The frame around the four tabs: a rail on wide windows, a bottom bar with the add button on narrow ones,
// the update banner above the content, the settings page and the keyboard shortcuts.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabCount = 4;

    // `updateBanner`, when given, is placed above every tab's content and owned by the shell.
    explicit AppShell(AppShellScreens screens, QWidget *updateBanner = nullptr, QWidget *parent = nullptr);

    int currentTab() const { return m_tab; }
    // Selects a tab; the incoming screen is built anew and cross-fades in. The same tab again does nothing.
    void setCurrentTab(int tab);
    QWidget *currentScreen() const { return m_screen; }
    bool isWideLayout() const { return m_wide; }

    void openSettings();
    void closeSettings();
    bool isSettingsOpen() const { return m_settingsPage != nullptr; }

    // The label of a tab in the interface language.
    static QString tabLabel(int tab);
    static QString tabIcon(int tab);

signals:
    void currentTabChanged(int tab);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool handleShortcut(QKeyEvent *event);
    void buildScreen(bool crossFade);
    void applyLayout();
    void placeAddButton();
    void openNewExpense();
    void retranslate();

    AppShellScreens m_screens;
    int m_tab = 0;
    bool m_wide = true;
    bool m_focusedOnce = false;
    QStackedLayout *m_pages;
    QWidget *m_main;
    QWidget *m_rail;
    QWidget *m_railDivider;
    NavigationDestinations *m_railDestinations;
    IconButton *m_settingsButton;
    NavigationDestinations *m_bar;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QWidget *m_screen = nullptr;
    QWidget *m_addButton;
    QWidget *m_settingsPage = nullptr;
};

} // namespace braskfin
