/*
 * Draws the month's feed: a totals header, a card of what is still to come and one card for each
 * past day. A change in a watched provider leads to scheduleRefresh, which queues a single
 * refresh; that reads the sources afresh and hands the values on. The header lives as long as the
 * screen, so its figures can count on from what they show, while the other cards are thrown away
 * and built again. Crossing the width limit makes relayout move the same lasting widgets into a
 * one-column or two-column frame, and a refresh must follow it.
 */
#include "features/expenses/home_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "core/utils/money.h"
#include "features/expenses/date_text.h"
#include "features/expenses/elided_label.h"
#include "features/expenses/expense_tile.h"
#include "features/expenses/flow_layout.h"
#include "features/expenses/quick_add_sheet.h"
#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/amount_label.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/glass_card.h"
#include "ui/widgets/header_button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/screen_header.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace braskfin {

namespace {

constexpr int cardSpacing = 14;

template <typename T> T valueOrEmpty(const AsyncValue<T> &value) {
    // A failed source without earlier data shows as empty, as while it loads.
    return value.hasValue() ? *value.valueOrNull() : T();
}

// Returns the provider's value as a copy, or a default-built one when the read throws a
// std::exception, so one failing source leaves its own part blank and the rest of refresh still
// runs. Other exception types pass through.
template <typename P> auto readOrEmpty(P &provider) -> std::decay_t<decltype(provider.read())> {
    try {
        return provider.read();
    } catch (const std::exception &) {
        return {};
    }
}

// The pixmap is drawn for the parent's pixel ratio, so `parent` must not be null.
QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    applyTextStyle(label, style);
    return label;
}

// Empties a layout but leaves the layout itself in place for reuse. Widgets go through
// deleteLater, so one whose own signal led here lives until control is back in the event loop.
// Nested layouts are emptied first, because deleting a layout does not delete the widgets it
// manages.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

// A month total that counts up: from 0 when first shown, then from the figure on show to each new amount.
class AnimatedTotal : public AmountLabel {
public:
    AnimatedTotal(Currency currency, QWidget *parent)
        : AmountLabel(AppType::display(28, currencyAccent(currency)), parent)
        , m_currency(currency)
        , m_animation(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("animatedTotal"));
        setProperty("currency", currencyCode(currency));
        m_animation->setDuration(Durations::countUp);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { show(v.toDouble()); });
        show(0);
    }

    // Restarts the count from the figure on show, even in the middle of a run: at 300 on the way
    // from 0 to 500, a new amount of 800 counts from 300 to 800. The accessible name and the
    // property take the final amount at once and skip the figures between.
    void setAmount(qint64 amount) {
        setProperty("amountMinor", amount);
        setAccessibleName(Money::format(amount, m_currency));
        m_animation->stop();
        m_animation->setStartValue(m_shown);
        m_animation->setEndValue(double(amount));
        m_animation->start();
    }

private:
    // The unrounded value is kept as the next start, while the text is made from the nearest whole
    // minor unit: 99.6 is formatted as 100, not 99.
    void show(double value) {
        m_shown = value;
        setText(Money::format(qint64(std::llround(value)), m_currency));
    }

    Currency m_currency;
    QVariantAnimation *m_animation;
    double m_shown = 0;
};

// The chevron buttons that move the selected month.
IconButton *monthChevron(const QString &icon, const QString &name, QWidget *parent) {
    auto *button = new IconButton(icon, name, parent);
    button->setDiameter(34);
    button->setIconSize(20);
    button->setColor(Palette::textSecondary);
    return button;
}

// The month's totals, how they stand against the budgets, and the way to other months.
class MonthHeader : public GlassCard {
public:
    // Builds the fixed parts only. Both flow rows start empty, and refresh has to run before the
    // header shows a month or a sum.
    explicit MonthHeader(AppState &state, QWidget *parent)
        : GlassCard(parent)
        , m_state(state) {
        setObjectName(QStringLiteral("monthHeader"));
        setPadding(QMargins(20, 18, 20, 18));
        contentLayout()->setSpacing(10);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        m_title = textLabel(QString(), AppType::textTheme().titleMedium.withColor(Palette::textSecondary), this);
        m_title->setObjectName(QStringLiteral("monthTitle"));
        row->addWidget(m_title, 1);
        m_previous = monthChevron(QStringLiteral("chevron_left"), QString(), this);
        m_previous->setObjectName(QStringLiteral("previousMonth"));
        m_next = monthChevron(QStringLiteral("chevron_right"), QString(), this);
        m_next->setObjectName(QStringLiteral("nextMonth"));
        connect(m_previous, &QAbstractButton::clicked, this, [this] { moveMonth(-1); });
        connect(m_next, &QAbstractButton::clicked, this, [this] { moveMonth(1); });
        row->addWidget(m_previous);
        row->addWidget(m_next);
        contentLayout()->addLayout(row);

        m_totalsHost = new QWidget(this);
        m_totals = new FlowLayout(m_totalsHost, 18, 4);
        contentLayout()->addWidget(m_totalsHost);

        m_budgetHost = new QWidget(this);
        m_budgetHost->setObjectName(QStringLiteral("budgetLine"));
        m_budget = new FlowLayout(m_budgetHost, 16, 6);
        contentLayout()->addWidget(m_budgetHost);
    }

    // Texts are set here and not in the constructor, so a language change reaches them through the
    // same path as new data.
    void refresh(const QDateTime &month, const QString &today, const CurrencyTotals &totals, const Budgets &budgets) {
        m_previous->setAccessibleName(HomeScreen::tr("Previous month"));
        m_previous->setToolTip(m_previous->accessibleName());
        m_next->setAccessibleName(HomeScreen::tr("Next month"));
        m_next->setToolTip(m_next->accessibleName());
        // The month on its own takes the standalone name ("март", not "марта").
        m_title->setText(HomeScreen::tr("Spent in ") + formatDate(month.date(), QStringLiteral("LLLL")));

        // Picks the currencies to show: those with spending above zero, or the rouble at zero when
        // there are none, so the header is not left without a figure.
        QList<Currency> shown;
        for (Currency c : allCurrencies) {
            if (totals.value(c) > 0)
                shown.append(c);
        }
        if (shown.isEmpty())
            shown.append(Currency::rub);
        // A total whose currency is no longer shown is taken out of the layout and deleted; should
        // the currency come back, it counts up from 0 again. erase returns the next position, so
        // the loop steps on only in the other branch.
        for (auto it = m_totalWidgets.begin(); it != m_totalWidgets.end();) {
            if (!shown.contains(it.key())) {
                m_totals->removeWidget(it.value());
                delete it.value();
                it = m_totalWidgets.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = 0; i < shown.size(); ++i) {
            const Currency c = shown.at(i);
            // An existing widget is kept, which is what lets setAmount count from the old figure
            // to the new one.
            AnimatedTotal *total = m_totalWidgets.value(c);
            if (!total) {
                total = new AnimatedTotal(c, m_totalsHost);
                m_totalWidgets.insert(c, total);
                // Keep RUB before USD whatever order they appear in.
                m_totals->removeWidget(total);
                m_totals->addWidget(total);
                // Going from a month with dollars only to one with both, USD already sits first in
                // the layout; taking it out and adding it again puts it behind RUB.
                if (c == Currency::rub && m_totalWidgets.contains(Currency::usd)) {
                    AnimatedTotal *usd = m_totalWidgets.value(Currency::usd);
                    m_totals->removeWidget(usd);
                    m_totals->addWidget(usd);
                }
            }
            total->setAmount(totals.value(c));
        }
        refreshBudget(month, today, totals, budgets);
    }

private:
    // Just writes the new month; the screen listens to this provider, so the redraw comes from
    // there. Taking the month's start keeps the stored value on the first day, which the
    // comparison in refreshBudget relies on.
    void moveMonth(int delta) {
        const QDateTime month = m_state.selectedMonthProvider.read();
        m_state.selectedMonthProvider.set(Dates::monthStart(month.addMonths(delta)));
    }

    void refreshBudget(const QDateTime &month, const QString &today, const CurrencyTotals &totals,
                       const Budgets &budgets) {
        // The entries are rebuilt from nothing each time. The row is hidden for other months and
        // when no limit is set, since an allowance per day has meaning only in the running month.
        m_budget->clear();
        const bool currentMonth = Dates::key(Dates::monthStart(appClock().now())) == Dates::key(month);
        m_budgetHost->setVisible(currentMonth && !budgets.isEmpty());
        if (!currentMonth || budgets.isEmpty())
            return;
        const int daysInMonth = Dates::monthEnd(month).date().day();
        // Today counts as a day left: on the 21st of a 30-day month, 30 - 21 + 1 gives 10. A key
        // that yields no valid date counts as day 1. With a lagging key of the 31st in a new
        // 30-day month the sum is 0 and becomes 1.
        const QDate todayDate = Dates::dateFromKey(today);
        // Around midnight at the turn of a month today's key may lag behind the clock; never divide by less
        // than one day.
        const int daysLeft = std::max(1, daysInMonth - (todayDate.isValid() ? todayDate.day() : 1) + 1);
        for (auto it = budgets.cbegin(); it != budgets.cend(); ++it) {
            const Currency c = it.key();
            const qint64 spent = totals.value(c);
            // In minor units, a limit of 1000 with 1200 spent leaves -200, shown as 200 over. With
            // 700 spent and 10 days left, 300 remain and 30 a day; the division drops any
            // fraction. Spending exactly the limit leaves 0 and is not over.
            const qint64 left = it.value() - spent;
            auto *entry = new QWidget(m_budgetHost);
            entry->setObjectName(QStringLiteral("budgetEntry"));
            entry->setToolTip(HomeScreen::tr("Monthly limit — set in Settings"));
            auto *row = new QHBoxLayout(entry);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            QString text;
            QColor color;
            QString icon;
            if (left < 0) {
                color = Palette::error;
                icon = QStringLiteral("error");
                text = HomeScreen::tr("%1 over budget").arg(Money::format(spent - it.value(), c));
            } else {
                color = Palette::textSecondary;
                icon = QStringLiteral("flag");
                text = HomeScreen::tr("%1 left").arg(Money::format(left, c)) + QStringLiteral(" · ") +
                       HomeScreen::tr("%1/day").arg(Money::format(left / daysLeft, c));
            }
            row->addWidget(iconLabel(icon, color, 16, entry));
            auto *label = textLabel(text, AppType::text(13, QFont::DemiBold, color), entry);
            label->setObjectName(QStringLiteral("budgetText"));
            row->addWidget(label);
            entry->setAccessibleName(text);
            entry->setProperty("overBudget", left < 0);
            m_budget->addWidget(entry);
        }
    }

    AppState &m_state;
    QLabel *m_title;
    IconButton *m_previous;
    IconButton *m_next;
    QWidget *m_totalsHost;
    FlowLayout *m_totals;
    QMap<Currency, AnimatedTotal *> m_totalWidgets;
    QWidget *m_budgetHost;
    FlowLayout *m_budget;
};

// One thing still to come: its day, what kind it is, its title and its amount.
class UpcomingRow : public QAbstractButton {
public:
    UpcomingRow(const UpcomingItem &item, QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("upcomingRow"));
        const bool opens = item.kind != UpcomingKind::plan;
        // A plan opens the plan editor, which this build does not have yet; such a row opens nothing.
        setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        if (opens)
            setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);

        auto *day = textLabel(formatDate(Dates::dateFromKey(item.date), QStringLiteral("d MMM")),
                              AppType::text(13, QFont::DemiBold, Palette::textMuted), this);
        day->setFixedWidth(56);
        row->addWidget(day);

        QString icon;
        QColor iconColor;
        switch (item.kind) {
        case UpcomingKind::expense:
            icon = QStringLiteral("schedule");
            iconColor = Palette::textMuted;
            break;
        case UpcomingKind::recurring:
            icon = QStringLiteral("repeat");
            iconColor = Palette::highlight;
            break;
        case UpcomingKind::plan:
            icon = QStringLiteral("favorite_border");
            iconColor = Palette::secondary;
            break;
        }
        auto *kind = iconLabel(icon, iconColor, 18, this);
        kind->setObjectName(QStringLiteral("upcomingKind"));
        kind->setProperty("iconName", icon);
        row->addWidget(kind);

        const QString title = item.title();
        auto *titleLabel = new ElidedLabel(AppType::text(14, QFont::DemiBold), this);
        titleLabel->setText(title);
        row->addWidget(titleLabel, 1);

        const Currency currency = currencyFromCode(item.currencyCode());
        // An amount of zero shows as a muted dash instead of a sum, and the accessible name below
        // carries the same dash.
        QString amountText = QStringLiteral("\u2014");
        QColor amountColor = Palette::textMuted;
        if (item.amountMinor() != 0) {
            amountText = Money::format(item.amountMinor(), currency);
            amountColor = currencyAccent(currency);
        }
        auto *amountLabel = new AmountLabel(AppType::amount(14, amountColor), this);
        amountLabel->setObjectName(QStringLiteral("upcomingAmount"));
        amountLabel->setText(amountText);
        row->addWidget(amountLabel);

        // Clicks must land on the row itself, so its children let the mouse through. This has to
        // come after the last child is added, as it covers only those that exist by now.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setProperty("amountText", amountText);
        setAccessibleName(day->text() + QStringLiteral(", ") + title + QStringLiteral(", ") + amountText);
        m_opens = opens;
    }

    bool opens() const { return m_opens; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        // Draws just the background; the labels paint themselves. Hover gives the fill alone and
        // focus adds the outline. WA_Hover, set in the constructor, brings the repaint when the
        // mouse enters or leaves.
        if (!m_opens || !(underMouse() || hasFocus()))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(Palette::withOpacity(Palette::primary, 0.6), 1.5) : Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::text, 0.05));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    bool m_opens = false;
};

// The prefix goes before every sum, not once before the whole: with "~" and two currencies, both
// carry it.
QString totalsText(const CurrencyTotals &totals, const QString &prefix) {
    QStringList parts;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        parts << prefix + Money::format(it.value(), it.key());
    return parts.join(QStringLiteral("  "));
}

// Makes a complete new card from one snapshot; nothing in it updates later. `state` is kept by
// reference in the click handlers, so it must outlive the card.
GlassCard *upcomingCard(AppState &state, const UpcomingResult &upcoming, const CurrencyTotals &undated,
                        QWidget *parent) {
    auto *card = new GlassCard(parent);
    card->setObjectName(QStringLiteral("upcomingCard"));
    card->setPadding(QMargins(16, 16, 16, 12));
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(4);

    auto *header = new QWidget(card);
    header->setToolTip(HomeScreen::tr("Scheduled expenses, payments and plans of this month"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 6);
    headerRow->setSpacing(8);
    headerRow->addWidget(iconLabel(QStringLiteral("auto_awesome"), Palette::secondary, 18, header));
    auto *title = textLabel(HomeScreen::tr("Upcoming").toUpper(),
                            AppType::text(12, QFont::ExtraBold, Palette::secondary), header);
    title->setObjectName(QStringLiteral("upcomingTitle"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    // These sums come ready from `upcoming`. The undated totals are not added to them here but get
    // their own line at the foot.
    for (auto it = upcoming.totals.cbegin(); it != upcoming.totals.cend(); ++it) {
        auto *total = new AmountLabel(AppType::amount(14, currencyAccent(it.key())), header);
        total->setObjectName(QStringLiteral("upcomingTotal"));
        total->setText(Money::format(it.value(), it.key()));
        headerRow->addWidget(total);
    }
    layout->addWidget(header);

    // refresh also shows the card for undated wishes alone; this line then says that no dated item
    // exists.
    if (upcoming.items.isEmpty()) {
        auto *nothing = textLabel(HomeScreen::tr("Nothing scheduled this month"),
                                  AppType::text(13, QFont::Normal, Palette::textMuted), card);
        nothing->setObjectName(QStringLiteral("nothingScheduled"));
        layout->addWidget(nothing);
    }
    for (const UpcomingItem &item : upcoming.items) {
        auto *row = new UpcomingRow(item, card);
        // The handler holds its own copy of the expense, since `upcoming` is gone by the time of a
        // click. The row is both sender and context, so the connection ends with it.
        if (row->opens() && item.expense) {
            const Expense expense = *item.expense;
            QObject::connect(row, &QAbstractButton::clicked, row,
                             [row, &state, expense] { showQuickAddSheet(row, state, QuickAddArgs{.edit = expense}); });
        }
        layout->addWidget(row);
    }

    if (!undated.isEmpty()) {
        auto *divider = new Divider(Qt::Horizontal, card);
        layout->addSpacing(6);
        layout->addWidget(divider);
        auto *wishes = new QWidget(card);
        wishes->setObjectName(QStringLiteral("undatedWishes"));
        auto *row = new QHBoxLayout(wishes);
        row->setContentsMargins(8, 6, 8, 2);
        row->setSpacing(10);
        row->addWidget(iconLabel(QStringLiteral("favorite_border"), Palette::textMuted, 18, wishes));
        row->addWidget(textLabel(HomeScreen::tr("Wishlist without a date"),
                                 AppType::text(13, QFont::Normal, Palette::textMuted), wishes),
                       1);
        auto *amounts = textLabel(totalsText(undated, QStringLiteral("~")),
                                  AppType::text(13, QFont::DemiBold, Palette::textSecondary), wishes);
        amounts->setObjectName(QStringLiteral("undatedTotals"));
        row->addWidget(amounts);
        layout->addWidget(wishes);
    }
    return card;
}

// "Total: …" of a day with several expenses, each currency in the order it first occurs.
QString dayTotalsText(const QList<Expense> &expenses) {
    // A code other than "USD" is summed as roubles. For entries of 100 RUB, 5 USD and 50 RUB the
    // text gives 150 RUB before 5 USD; the list is needed because the map sorts by key and would
    // lose which came first.
    QList<Currency> order;
    QMap<Currency, qint64> sums;
    for (const Expense &e : expenses) {
        const Currency c = e.currency == QLatin1String("USD") ? Currency::usd : Currency::rub;
        if (!order.contains(c))
            order.append(c);
        sums[c] += e.amountMinor;
    }
    QStringList parts;
    for (Currency c : order)
        parts << Money::format(sums.value(c), c);
    return AppLocalizations::current().total() + QStringLiteral(": ") + parts.join(QStringLiteral(" · "));
}

// The content is resized with the viewport and there is no horizontal bar, which leaves vertical
// scrolling. The scroll area takes ownership of `content`, so that may come without a parent.
QScrollArea *scrollArea(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// Holds a column at most `maxWidth` wide, centred: as wide as the row up to the maximum, equal margins beyond it.
class CentredRow : public QWidget {
public:
    CentredRow(QWidget *column, int maxWidth, QWidget *parent)
        : QWidget(parent)
        , m_layout(new QHBoxLayout(this))
        , m_maxWidth(maxWidth) {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(column);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        // A row 1000 wide with a maximum of 800 gets 100 on each side; at 600 the difference is
        // negative and the margins stay 0.
        const int side = std::max(0, (width() - m_maxWidth) / 2);
        m_layout->setContentsMargins(side, 0, side, 0);
        QWidget::resizeEvent(event);
    }

private:
    QHBoxLayout *m_layout;
    int m_maxWidth;
};

QWidget *centred(QWidget *column, int maxWidth, QWidget *parent) {
    return new CentredRow(column, maxWidth, parent);
}

} // namespace

// The keys are compared as they are, and today wins if both are equal. Other days get day, month
// and weekday.
QString dayLabel(const QString &dayKey, const QString &today, const QString &yesterday) {
    const AppLocalizations &l10n = AppLocalizations::current();
    if (dayKey == today)
        return l10n.today();
    if (dayKey == yesterday)
        return l10n.yesterday();
    return formatDate(Dates::dateFromKey(dayKey), QStringLiteral("d MMMM, EEEE"));
}

// The lasting parts are made before relayout, which moves each of them into the frame. The closing
// refresh fills the screen at once instead of waiting for a first change.
HomeScreen::HomeScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_header(new ScreenHeader(QString(), this))
    , m_monthHeader(new MonthHeader(state, this))
    , m_upcomingHost(new QWidget(this))
    , m_daysHost(new QWidget(this))
    , m_empty(nullptr) {
    setObjectName(QStringLiteral("homeScreen"));
    auto *expense = new HeaderButton(tr("Expense"), Palette::primary, QStringLiteral("\u2318N"), m_header);
    expense->setObjectName(QStringLiteral("addExpenseButton"));
    connect(expense, &QAbstractButton::clicked, this, [this] { showQuickAddSheet(this, m_state); });
    m_header->addAction(expense);
    m_expenseButton = expense;

    m_upcomingHost->setObjectName(QStringLiteral("upcomingHost"));
    auto *upcomingLayout = new QVBoxLayout(m_upcomingHost);
    upcomingLayout->setContentsMargins(0, 0, 0, 0);
    m_daysHost->setObjectName(QStringLiteral("dayCards"));
    auto *daysLayout = new QVBoxLayout(m_daysHost);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    daysLayout->setSpacing(cardSpacing);
    m_empty = new EmptyState(QStringLiteral("receipt_long"), tr("No notes yet"),
                             tr("Tap + and write down your first expense — it takes 5 seconds."), this);
    m_empty->setObjectName(QStringLiteral("feedEmptyState"));
    m_empty->hide();

    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    relayout(false);

    // One handler serves all sources: it does not matter which of them changed, as refresh reads
    // them all.
    const auto changed = [this] { scheduleRefresh(); };
    m_state.monthExpensesProvider.listen(this, changed);
    m_state.todayProvider.listen(this, changed);
    m_state.upcomingProvider.listen(this, changed);
    m_state.selectedMonthProvider.listen(this, changed);
    m_state.monthTotalsProvider.listen(this, changed);
    m_state.budgetProvider.listen(this, changed);
    m_state.undatedPlansTotalsProvider.listen(this, changed);
    refresh();
}

HomeScreen::~HomeScreen() = default;

// The constructor starts narrow, so a window that opens wide is switched here at its first resize.
// Only a crossing of the limit rebuilds the frame. A refresh follows because the choice to show
// the upcoming card depends on m_wide, and because changing a widget's parent hides it.
void HomeScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideWidth;
    if (wide != m_wide) {
        relayout(wide);
        refresh();
    }
}

void HomeScreen::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        // refresh does not touch this button, so without this line it would keep the old language.
        // The cast holds because the constructor stores a HeaderButton in this field.
        static_cast<HeaderButton *>(m_expenseButton)->setText(tr("Expense"));
        scheduleRefresh();
    }
    QWidget::changeEvent(event);
}

// Builds the frame for one of the two layouts around the same five widgets. They must all exist
// before the call, as setParent is called on each without a check.
void HomeScreen::relayout(bool wide) {
    m_wide = wide;
    // The lasting parts move into the new frame; the old frame goes.
    for (QWidget *w :
         {static_cast<QWidget *>(m_header), m_monthHeader, m_upcomingHost, m_daysHost, static_cast<QWidget *>(m_empty)})
        w->setParent(this);
    // A widget deletes its children, so a part still inside the frame at this point would go with
    // it.
    delete m_frame;

    m_frame = new QWidget(this);
    m_frame->setObjectName(wide ? QStringLiteral("wideLayout") : QStringLiteral("narrowLayout"));
    auto *outer = new QVBoxLayout(m_frame);
    outer->setContentsMargins(0, 0, 0, 0);
    // Wide: the screen header stays put on top, and below it the feed and the month scroll apart
    // from each other, sharing the width 3 to 2.
    if (wide) {
        auto *inner = new QWidget(m_frame);
        auto *innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(28, 24, 28, 0);
        innerLayout->setSpacing(18);
        innerLayout->addWidget(m_header);
        auto *columns = new QHBoxLayout;
        columns->setSpacing(20);

        auto *left = new QWidget;
        left->setObjectName(QStringLiteral("feedColumn"));
        auto *leftLayout = new QVBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 6, 24);
        leftLayout->setSpacing(cardSpacing);
        leftLayout->addWidget(m_daysHost);
        // The empty state takes the free height while it shows. When it is hidden, the stretch
        // behind it takes over and keeps the day cards at the top.
        leftLayout->addWidget(m_empty, 1);
        leftLayout->addStretch(0);
        auto *leftScroll = scrollArea(left, inner);
        leftScroll->setObjectName(QStringLiteral("feedScroll"));
        columns->addWidget(leftScroll, 3);

        auto *right = new QWidget;
        right->setObjectName(QStringLiteral("monthColumn"));
        auto *rightLayout = new QVBoxLayout(right);
        rightLayout->setContentsMargins(0, 0, 6, 24);
        rightLayout->setSpacing(cardSpacing);
        rightLayout->addWidget(m_monthHeader);
        rightLayout->addWidget(m_upcomingHost);
        rightLayout->addStretch(1);
        auto *rightScroll = scrollArea(right, inner);
        rightScroll->setObjectName(QStringLiteral("monthScroll"));
        columns->addWidget(rightScroll, 2);

        innerLayout->addLayout(columns, 1);
        outer->addWidget(centred(inner, wideMaxWidth, m_frame));
    } else {
        // Narrow: everything, the screen header included, sits in one scrolled column, with the
        // month and upcoming parts above the days.
        auto *column = new QWidget;
        auto *columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(20, 20, 20, 96);
        columnLayout->setSpacing(cardSpacing);
        columnLayout->addWidget(m_header);
        columnLayout->addSpacing(4);
        columnLayout->addWidget(m_monthHeader);
        columnLayout->addWidget(m_upcomingHost);
        columnLayout->addWidget(m_daysHost);
        columnLayout->addWidget(m_empty, 1);
        columnLayout->addStretch(0);
        // The centring row has no parent yet; setWidget in scrollArea takes it over. The row
        // scrolls as a whole, so the scroll bar stays at the frame's edge and not beside the
        // column.
        auto *scroll = scrollArea(centred(column, narrowMaxWidth, nullptr), m_frame);
        scroll->setObjectName(QStringLiteral("feedScroll"));
        outer->addWidget(scroll);
    }
    layout()->addWidget(m_frame);
}

void HomeScreen::scheduleRefresh() {
    // Several providers change together after one write; rebuild once for all of them.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a change that comes in during refresh queues another run
            // and is not lost. If the screen is destroyed first, the queued call is dropped with
            // it.
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Reads each source once and passes the values down, so the header, the upcoming card and the days
// are drawn from one set. The selected month is the one source read without a fallback to an empty
// value.
void HomeScreen::refresh() {
    m_header->setTitle(AppLocalizations::current().feed());
    const QString today = readOrEmpty(m_state.todayProvider);
    const QList<Expense> month = valueOrEmpty(m_state.monthExpensesProvider.read());
    const UpcomingResult upcoming = readOrEmpty(m_state.upcomingProvider);
    const CurrencyTotals totals = readOrEmpty(m_state.monthTotalsProvider);
    const Budgets budgets = valueOrEmpty(m_state.budgetProvider.read().state());
    const CurrencyTotals undated = readOrEmpty(m_state.undatedPlansTotalsProvider);
    const QDateTime selected = m_state.selectedMonthProvider.read();

    // Expenses dated after today stay out of the day cards. The keys are compared as text, which
    // needs keys whose text order is their date order; rebuildDays sorts on the same ground.
    QList<Expense> past;
    for (const Expense &e : month) {
        if (e.spentOn <= today)
            past.append(e);
    }
    const bool empty = past.isEmpty() && upcoming.items.isEmpty();

    // The constructor puts a MonthHeader in this field, so the cast holds. It is updated in place,
    // since a new one would start its count from 0.
    static_cast<MonthHeader *>(m_monthHeader)->refresh(selected, today, totals, budgets);

    clearLayout(m_upcomingHost->layout());
    // Undated wishes do not count towards `empty`. With nothing but such wishes, the narrow layout
    // shows the empty state alone, while the wide one shows it in the left column and the upcoming
    // card in the right.
    const bool showUpcoming = (!upcoming.items.isEmpty() || !undated.isEmpty()) && (m_wide || !empty);
    if (showUpcoming)
        m_upcomingHost->layout()->addWidget(upcomingCard(m_state, upcoming, undated, m_upcomingHost));
    m_upcomingHost->setVisible(showUpcoming);

    rebuildDays(past, today);
    m_daysHost->setVisible(!past.isEmpty());
    m_empty->setVisible(empty);
}

// Throws away all day cards and builds them again. Within a day the expenses keep the order they
// have in `past`; nothing here sorts them.
void HomeScreen::rebuildDays(const QList<Expense> &past, const QString &today) {
    clearLayout(m_daysHost->layout());
    QMap<QString, QList<Expense>> byDay;
    for (const Expense &e : past)
        byDay[e.spentOn].append(e);
    const QString yesterday = Dates::key(appClock().now().addMSecs(-24LL * 60 * 60 * 1000));
    QStringList days = byDay.keys();
    // The map hands its keys out in rising order; the feed puts the newest day first.
    std::sort(days.begin(), days.end(), std::greater<>());
    for (const QString &day : days) {
        const QList<Expense> &expenses = byDay[day];
        auto *card = new GlassCard(m_daysHost);
        card->setObjectName(QStringLiteral("dayCard"));
        card->setProperty("dayKey", day);
        card->setPadding(QMargins(18, 14, 18, 10));
        card->contentLayout()->setSpacing(2);
        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 4);
        auto *label =
            textLabel(dayLabel(day, today, yesterday), AppType::text(13, QFont::Bold, Palette::textSecondary), card);
        label->setObjectName(QStringLiteral("dayLabel"));
        header->addWidget(label, 1);
        // With one expense the sum would just repeat the amount on its tile.
        if (expenses.size() > 1) {
            auto *sum =
                textLabel(dayTotalsText(expenses), AppType::text(13, QFont::DemiBold, Palette::textMuted), card);
            sum->setObjectName(QStringLiteral("dayTotals"));
            header->addWidget(sum);
        }
        card->contentLayout()->addLayout(header);
        // A tile takes its expense by value, so it does not depend on `byDay`, which ends with
        // this function. These are recorded entries, hence `projected` is false and they can be
        // swiped away.
        for (const Expense &e : expenses)
            card->contentLayout()->addWidget(new ExpenseTile(m_state, e, false, card));
        m_daysHost->layout()->addWidget(card);
    }
}

} // namespace braskfin
