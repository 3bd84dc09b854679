#pragma once

#include <QDate>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace braskfin {

// A dark month grid in the interface language; days outside [first, last] cannot be chosen.
class MonthCalendar : public QWidget {
    Q_OBJECT
public:
    MonthCalendar(QDate initial, QDate first, QDate last, QWidget *parent = nullptr);

    QDate selectedDate() const { return m_selected; }
    // Ignores days outside the range.
    void setSelectedDate(QDate date);
    QDate firstDate() const { return m_first; }
    QDate lastDate() const { return m_last; }
    // The first day of the month on show.
    QDate shownMonth() const { return m_month; }
    void showMonth(QDate anyDayOfMonth);
    bool canShowPrevious() const;
    bool canShowNext() const;
    // Where `date` sits in the grid; empty when its month is not on show.
    QRect dayRect(QDate date) const;
    // The month and year as shown above the grid.
    QString monthTitle() const;

    QSize sizeHint() const override;

signals:
    void selectedDateChanged(QDate date);
    void shownMonthChanged(QDate monthStart);
    // A day was double-clicked or Enter pressed.
    void activated(QDate date);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QDate dateAt(const QPoint &pos) const;
    QDate gridStart() const;
    bool selectable(QDate date) const { return date >= m_first && date <= m_last; }

    QDate m_first;
    QDate m_last;
    QDate m_selected;
    QDate m_month;
    QDate m_hovered;
};

// Opens a date picker dialog over the window of `windowChild`, showing `initial` (kept within the range);
// completes with the chosen day, or nothing when cancelled or dismissed.
QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *windowChild, QDate initial, QDate first, QDate last);

} // namespace braskfin
