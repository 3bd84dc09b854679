/*
 * Paints a one-month calendar by hand and wraps it in a dialog that a coroutine awaits. The
 * selected day and the shown month are separate state: paging moves the view without touching the
 * choice, while choosing another day pulls the view to its month. Clicks and movement keys both
 * end in setSelectedDate, which announces the change by signal. Painting and hit testing share
 * gridStart, so a click lands on the day drawn there. The dialog's headline follows the selection
 * signal, and its result is stored just before the sheet is closed.
 */
#include "ui/widgets/date_picker.h"

#include "ui/theme/app_type.h"
#include "ui/theme/dark_theme.h"
#include "ui/theme/palette.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/icon_button.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace braskfin {

namespace {

constexpr int cell = 44;
constexpr int navHeight = 48;
constexpr int weekdayHeight = 32;

// Many locales give month and day names in lower case, such as French mars, which becomes Mars. An
// empty string has no first character to index and comes back unchanged.
QString capitalized(QString s) {
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// Needs first to be no later than last, which the MonthCalendar constructor ensures for its own
// range.
QDate clampDate(QDate d, QDate first, QDate last) {
    return d < first ? first : d > last ? last : d;
}

QDate monthStart(QDate d) {
    return QDate(d.year(), d.month(), 1);
}

} // namespace

// The initialisers build on one another in member declaration order: the range, the selection
// clamped into it, then the month of that selection. A last day before the first shrinks the range
// to the single day first, and an invalid initial starts on first.
MonthCalendar::MonthCalendar(QDate initial, QDate first, QDate last, QWidget *parent)
    : QWidget(parent)
    , m_first(first)
    , m_last(last < first ? first : last)
    , m_selected(clampDate(initial.isValid() ? initial : first, m_first, m_last))
    , m_month(monthStart(m_selected)) {
    setObjectName(QStringLiteral("monthCalendar"));
    setAccessibleName(tr("Calendar"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and hovering could not
    // highlight a day.
    setMouseTracking(true);
    // The size must be set before the buttons are placed from width(): 7 * 44 = 308 puts them at x
    // = 224 and x = 268.
    setFixedSize(sizeHint());

    auto *previous = new IconButton(QStringLiteral("chevron_left"), tr("Previous month"), this);
    previous->setObjectName(QStringLiteral("previousMonthButton"));
    auto *next = new IconButton(QStringLiteral("chevron_right"), tr("Next month"), this);
    next->setObjectName(QStringLiteral("nextMonthButton"));
    previous->move(width() - 2 * 40 - 4, (navHeight - 40) / 2);
    next->move(width() - 40, (navHeight - 40) / 2);
    connect(previous, &QAbstractButton::clicked, this, [this] { showMonth(m_month.addMonths(-1)); });
    connect(next, &QAbstractButton::clicked, this, [this] { showMonth(m_month.addMonths(1)); });
    const auto refresh = [this, previous, next] {
        previous->setEnabled(canShowPrevious());
        next->setEnabled(canShowNext());
    };
    connect(this, &MonthCalendar::shownMonthChanged, this, refresh);
    // The starting month emits no shownMonthChanged, so the buttons get their first enabled state
    // by hand.
    refresh();
}

// Stores the day before any signal goes out, so slots read the new value; when the month changes
// too, shownMonthChanged precedes selectedDateChanged. Choosing the current day again emits
// nothing and does not move the view.
void MonthCalendar::setSelectedDate(QDate date) {
    if (!date.isValid() || !selectable(date) || date == m_selected)
        return;
    m_selected = date;
    showMonth(date);
    update();
    emit selectedDateChanged(date);
}

// Compares first days of months, not days: with a range starting on 15 March, 1 March must still
// count as reachable. A request past either end lands on the nearest month in range.
void MonthCalendar::showMonth(QDate anyDayOfMonth) {
    const QDate month = clampDate(monthStart(anyDayOfMonth), monthStart(m_first), monthStart(m_last));
    if (month == m_month)
        return;
    m_month = month;
    update();
    emit shownMonthChanged(month);
}

bool MonthCalendar::canShowPrevious() const {
    return m_month > monthStart(m_first);
}

bool MonthCalendar::canShowNext() const {
    return m_month < monthStart(m_last);
}

QString MonthCalendar::monthTitle() const {
    const QLocale locale;
    return capitalized(locale.standaloneMonthName(m_month.month(), QLocale::LongFormat)) + u' ' +
           QString::number(m_month.year());
}

// Room for six rows is kept in every month, so the height never jumps. A 31-day month that starts
// in the last column needs 6 + 31 = 37 cells, more than five rows hold.
QSize MonthCalendar::sizeHint() const {
    return {7 * cell, navHeight + weekdayHeight + 6 * cell};
}

// Finds the date of the top left cell, on or before the 1st. Qt counts Monday as 1 and Sunday as
// 7, so a month starting on Wednesday goes back 2 days in a Monday-first locale and (3 - 7 + 7) %
// 7 = 3 in a Sunday-first one. The + 7 keeps the remainder from going negative.
QDate MonthCalendar::gridStart() const {
    const int firstDay = int(QLocale().firstDayOfWeek());
    const int offset = (m_month.dayOfWeek() - firstDay + 7) % 7;
    return m_month.addDays(-offset);
}

QRect MonthCalendar::dayRect(QDate date) const {
    if (monthStart(date) != m_month)
        return {};
    // With two leading blanks the 15th has index 16, which is column 2 of row 2: x = 88, y = 80 +
    // 88 = 168.
    const qint64 index = gridStart().daysTo(date);
    return QRect(int(index % 7) * cell, navHeight + weekdayHeight + int(index / 7) * cell, cell, cell);
}

QDate MonthCalendar::dateAt(const QPoint &pos) const {
    const int top = navHeight + weekdayHeight;
    // Negative offsets are refused before dividing, because integer division rounds towards zero
    // and would turn x = -10 into column 0.
    if (pos.y() < top || pos.x() < 0 || pos.x() >= 7 * cell)
        return {};
    const int row = (pos.y() - top) / cell;
    if (row >= 6)
        return {};
    // Blank cells around the month correspond to days of its neighbours, so they are filtered out
    // here and count as no day.
    const QDate d = gridStart().addDays(row * 7 + pos.x() / cell);
    return monthStart(d) == m_month ? d : QDate();
}

void MonthCalendar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QLocale locale;
    const TextTheme &type = AppType::textTheme();

    p.setFont(type.titleMedium.font);
    p.setPen(Palette::text);
    p.drawText(QRect(8, 0, width() - 96, navHeight), Qt::AlignVCenter | Qt::AlignLeft, monthTitle());

    p.setFont(type.labelMedium.font);
    p.setPen(Palette::textMuted);
    const int firstDay = int(QLocale().firstDayOfWeek());
    for (int i = 0; i < 7; ++i) {
        // Keeps the day number within 1 to 7: a Sunday-first week gives 7, then 1 for Monday. The
        // start must match gridStart or the headings would sit over the wrong columns.
        const int day = (firstDay - 1 + i) % 7 + 1;
        p.drawText(QRect(i * cell, navHeight, cell, weekdayHeight), Qt::AlignCenter,
                   capitalized(locale.standaloneDayName(day, QLocale::NarrowFormat)));
    }

    const QDate today = QDate::currentDate();
    p.setFont(type.bodyLarge.font);
    for (QDate d = m_month; monthStart(d) == m_month; d = d.addDays(1)) {
        const QRectF r = QRectF(dayRect(d)).adjusted(3, 3, -3, -3);
        const bool on = d == m_selected;
        const bool enabled = selectable(d);
        p.setPen(Qt::NoPen);
        if (on) {
            p.setBrush(Palette::primary);
            p.drawEllipse(r);
        } else if (enabled && d == m_hovered) {
            p.setBrush(Palette::withOpacity(Palette::text, 0.08));
            p.drawEllipse(r);
        }
        // The ring has the same colour as the selection's fill, so it is left out when today is
        // selected.
        if (d == today && !on) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Palette::primary, 1));
            p.drawEllipse(r);
        }
        // The first match wins: a day out of range stays faded even when it is today.
        p.setPen(on           ? Palette::onPrimary
                 : !enabled   ? Palette::withOpacity(Palette::textMuted, 0.5)
                 : d == today ? Palette::primary
                              : Palette::text);
        p.drawText(r, Qt::AlignCenter, QString::number(d.day()));
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Palette::withOpacity(Palette::text, 0.5), 1.5));
        // The rectangle is empty while another month is on show, so no focus ring appears then. It
        // is 42 px wide and surrounds the 38 px selection circle.
        if (const QRect r = dayRect(m_selected); !r.isEmpty())
            p.drawEllipse(QRectF(r).adjusted(1, 1, -1, -1));
    }
}

void MonthCalendar::mouseMoveEvent(QMouseEvent *event) {
    const QDate d = dateAt(event->position().toPoint());
    // Repaints and cursor changes happen only on crossing into another cell, not on each pixel of
    // movement.
    if (d != m_hovered) {
        m_hovered = d;
        setCursor(d.isValid() && selectable(d) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void MonthCalendar::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QDate d = dateAt(event->position().toPoint());
    if (d.isValid() && selectable(d))
        setSelectedDate(d);
}

// Does not pass the event on to mousePressEvent, so it emits without changing the selection
// itself.
void MonthCalendar::mouseDoubleClickEvent(QMouseEvent *event) {
    const QDate d = dateAt(event->position().toPoint());
    if (d.isValid() && selectable(d))
        emit activated(d);
}

void MonthCalendar::leaveEvent(QEvent *event) {
    m_hovered = {};
    update();
    QWidget::leaveEvent(event);
}

void MonthCalendar::keyPressEvent(QKeyEvent *event) {
    QDate target;
    switch (event->key()) {
    case Qt::Key_Left:
        target = m_selected.addDays(-1);
        break;
    case Qt::Key_Right:
        target = m_selected.addDays(1);
        break;
    case Qt::Key_Up:
        target = m_selected.addDays(-7);
        break;
    case Qt::Key_Down:
        target = m_selected.addDays(7);
        break;
    case Qt::Key_PageUp:
        target = m_selected.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        target = m_selected.addMonths(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit activated(m_selected);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamping makes a long step stop at the end of the range instead of being ignored by
    // setSelectedDate: with a last day of 10 March, Page Down from 25 February selects 10 March.
    setSelectedDate(clampDate(target, m_first, m_last));
}

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *windowChild, QDate initial, QDate first, QDate last) {
    // Shared between the accept handler and the coroutine, and still empty if the sheet closes
    // without accept having run.
    auto result = std::make_shared<std::optional<QDate>>();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("datePicker"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 12);
    layout->setSpacing(4);

    auto *caption = new QLabel(QCoreApplication::translate("DatePicker", "Select date"), content);
    applyTextStyle(caption, AppType::textTheme().labelMedium.withColor(Palette::textMuted));
    layout->addWidget(caption);
    auto *headline = new QLabel(content);
    headline->setObjectName(QStringLiteral("datePickerHeadline"));
    applyTextStyle(headline, AppType::display(20));
    layout->addWidget(headline);
    layout->addSpacing(8);

    auto *calendar = new MonthCalendar(initial, first, last, content);
    const auto showHeadline = [headline](QDate d) {
        headline->setText(capitalized(QLocale().toString(d, QStringLiteral("ddd, d MMM"))));
    };
    showHeadline(calendar->selectedDate());
    QObject::connect(calendar, &MonthCalendar::selectedDateChanged, headline, showHeadline);
    layout->addWidget(calendar, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QCoreApplication::translate("DatePicker", "Cancel"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    setButtonKind(cancel, ButtonKind::text);
    auto *ok = new QPushButton(QCoreApplication::translate("DatePicker", "OK"), content);
    ok->setObjectName(QStringLiteral("okButton"));
    setButtonKind(ok, ButtonKind::text);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    // Stores the day before closing, so the value is in place when the coroutine resumes.
    const auto accept = [result, calendar, content] {
        *result = calendar->selectedDate();
        closeAppSheet(content);
    };
    QObject::connect(ok, &QPushButton::clicked, content, accept);
    QObject::connect(calendar, &MonthCalendar::activated, content, accept);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppSheet(content); });

    // The extra 40 px are the layout's left and right margins of 20 each. After the wait only
    // result is read, not the widgets.
    co_await showAppDialog(windowChild, content, calendar->width() + 40);
    co_return *result;
}

} // namespace braskfin
