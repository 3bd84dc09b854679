#pragma once

#include "core/db/records.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace braskfin {

class AppState;
class EmptyState;
class ScreenHeader;

// The label of a day card: "Today", "Yesterday", or the day as "d MMMM, EEEE" in the interface language.
// `yesterday` is the day key of the moment 24 hours before now.
QString dayLabel(const QString &dayKey, const QString &today, const QString &yesterday);

// The feed: the selected month's totals against the budgets, what is still to come this month, and the recorded
// expenses grouped by day, newest day first. It keeps nothing of its own and rebuilds from the state providers
// whenever they change. From 1100 px on it shows two columns that scroll on their own; narrower, one column.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideWidth = 1100;
    static constexpr int wideMaxWidth = 1480;
    static constexpr int narrowMaxWidth = 920;

    explicit HomeScreen(AppState &state, QWidget *parent = nullptr);
    ~HomeScreen() override;

    bool isWide() const { return m_wide; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void relayout(bool wide);
    void rebuildDays(const QList<Expense> &past, const QString &today);

    AppState &m_state;
    bool m_wide = false;
    bool m_refreshQueued = false;

    ScreenHeader *m_header;
    QWidget *m_expenseButton;
    QWidget *m_monthHeader;
    QWidget *m_upcomingHost;
    QWidget *m_daysHost;
    EmptyState *m_empty;
    QWidget *m_frame = nullptr;
};

} // namespace braskfin
