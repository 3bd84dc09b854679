/*
 * Shows one expense as a row that opens the editor on a tap and can be swiped left to delete. The
 * visible parts sit in m_content, which lets mouse events through to the tile; a drag or an
 * animation moves it by m_offset, and the tile paints a strip in the gap this leaves. A long
 * enough swipe and the Delete key take the same path: animateOffsetTo sets m_deleting and slides
 * the row out, and the end of that slide triggers deleteExpense. Projected rows are dimmed and
 * cannot be deleted, but still open the editor.
 */
#include "features/expenses/expense_tile.h"

#include "core/db/app_database.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/utils/money.h"
#include "features/expenses/elided_label.h"
#include "features/expenses/quick_add_sheet.h"
#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/amount_label.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace braskfin {

namespace {

constexpr int badgeSize = 40;
constexpr int dragThreshold = 8;
// How far, as a share of the width, a row must be dragged to be deleted on release.
constexpr qreal dismissShare = 0.4;
constexpr qreal projectedOpacity = 0.65;

// The square in the tag's colour that holds the tag's icon.
class TagBadge : public QWidget {
public:
    explicit TagBadge(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(badgeSize, badgeSize);
    }
    void set(const QString &icon, const QColor &color) {
        m_icon = icon;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(m_color, 0.16));
        p.drawRoundedRect(QRectF(rect()), Radius::chip, Radius::chip);
        // The 20-pixel icon is centred in the badge, (40 - 20) / 2 = 10 on both axes, so this
        // rectangle has to change along with badgeSize.
        Icons::paint(p, QRectF(10, 10, 20, 20), m_icon, m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

// The small amber "recurring" label after the title of a rule.
class RecurringBadge : public QWidget {
public:
    explicit RecurringBadge(QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("recurringBadge"));
        setFont(AppType::text(11, QFont::Bold).font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        retranslate();
    }
    void retranslate() {
        m_text = ExpenseTile::tr("recurring");
        setAccessibleName(m_text);
        setToolTip(AppLocalizations::current().recurringHint());
        updateGeometry();
        update();
    }
    // The width adds up what paintEvent lays out: a 6-pixel margin, the 12-pixel icon, a 4-pixel
    // gap, the text and 7 pixels at the right. The text starts at 6 + 12 + 4 = 22 there, so both
    // must change together.
    QSize sizeHint() const override { return {6 + 12 + 4 + QFontMetrics(font()).horizontalAdvance(m_text) + 7, 20}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::highlight, 0.14));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        Icons::paint(p, QRectF(6, 4, 12, 12), QStringLiteral("repeat"), Palette::highlight);
        p.setPen(Palette::highlight);
        p.setFont(font());
        p.drawText(QRect(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// The tile does not wait for the delete, and nobody could show its failure: the row simply comes back.
QCoro::Task<> withoutWaiting(QCoro::Task<> task) {
    try {
        // Awaiting inside the try brings a failure of the task here, where it is dropped; only
        // exceptions derived from std::exception are caught.
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

} // namespace

ExpenseTile::ExpenseTile(AppState &state, Expense expense, bool projected, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_expense(std::move(expense))
    , m_projected(projected)
    , m_content(new QWidget(this))
    , m_title(new ElidedLabel(AppType::text(15, QFont::DemiBold), m_content))
    , m_note(new ElidedLabel(AppType::text(13, QFont::Normal, Palette::textMuted), m_content))
    , m_amount(new AmountLabel(AppType::amount(16), m_content))
    , m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("expenseTile"));
    setProperty("expenseId", m_expense.id);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A press on the title, note or amount thus reaches the tile itself, with positions in the
    // tile's coordinates, which do not shift while the content slides.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(12);
    auto *badge = new TagBadge(m_content);
    badge->setObjectName(QStringLiteral("tagBadge"));
    row->addWidget(badge, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title->setObjectName(QStringLiteral("expenseTitle"));
    m_title->setText(m_expense.title);
    titleRow->addWidget(m_title, 1);
    if (m_expense.recurrence != QLatin1String("none")) {
        m_recurringBadge = new RecurringBadge(m_content);
        titleRow->addWidget(m_recurringBadge, 0, Qt::AlignVCenter);
        // The badge follows the title rather than sitting at the far right.
        titleRow->setStretch(0, 0);
        titleRow->addStretch(1);
        // Under the label's own Ignored policy its width hint would count as zero, and the stretch
        // would take all the room. Preferred gives the title the width of its text and still lets
        // it shrink to an ellipsis.
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    column->addLayout(titleRow);
    m_note->setObjectName(QStringLiteral("expenseNote"));
    m_note->setText(m_expense.note);
    m_note->setVisible(!m_expense.note.isEmpty());
    column->addWidget(m_note);
    row->addLayout(column, 1);

    const Currency currency = currencyFromCode(m_expense.currency);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setText(Money::format(m_expense.amountMinor, currency));
    m_amount->setColor(amountColor());
    m_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_amount, 0, Qt::AlignVCenter);

    if (m_projected) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(projectedOpacity);
        setGraphicsEffect(dim);
    }

    m_slide->setDuration(Durations::hover);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toReal()); });

    // In the listener and below, updateTag must run before the badge is set, because it fills the
    // m_iconName and m_tagColor that the badge receives.
    m_state.tagsProvider.listen(this, [this, badge] {
        updateTag();
        badge->set(m_iconName, m_tagColor);
    });
    updateTag();
    badge->set(m_iconName, m_tagColor);
    // Comes after the amount is set, since the accessible name is built from the text of m_amount.
    retranslate();
}

ExpenseTile::~ExpenseTile() = default;

QColor ExpenseTile::amountColor() const {
    return m_projected ? Palette::textSecondary : currencyAccent(currencyFromCode(m_expense.currency));
}

// Turns the expense's tag id into an icon and a colour. The generic icon and muted colour are set
// first and replaced separately: an id not in the list leaves both, an empty icon name keeps the
// generic icon, and a colour that hexToColor rejects keeps the muted one.
void ExpenseTile::updateTag() {
    std::optional<Tag> tag;
    const AsyncValue<QList<Tag>> &tags = m_state.tagsProvider.read();
    // While the tags load, or when they failed, the row is drawn as if the expense had no tag.
    if (m_expense.tagId && tags.hasValue()) {
        for (const Tag &t : *tags.valueOrNull()) {
            if (t.id == *m_expense.tagId) {
                tag = t;
                break;
            }
        }
    }
    m_iconName = Icons::genericTagIcon;
    m_tagColor = Palette::textMuted;
    if (tag) {
        const QString icon = Icons::tagIconName(tag->icon);
        if (!icon.isEmpty())
            m_iconName = icon;
        try {
            m_tagColor = Palette::hexToColor(tag->color);
        } catch (const Palette::InvalidColor &) {
        }
    }
}

void ExpenseTile::retranslate() {
    // The pointer is null for an expense that does not recur; the cast holds because the
    // constructor stores a RecurringBadge in it.
    if (m_recurringBadge)
        static_cast<RecurringBadge *>(m_recurringBadge)->retranslate();
    setAccessibleName(m_expense.title + QStringLiteral(", ") + m_amount->text());
    setAccessibleDescription(m_projected ? QString() : tr("Swipe left or press Delete to delete"));
}

QSize ExpenseTile::sizeHint() const {
    // The height follows the content's layout and is at least 56: the 40-pixel badge plus margins
    // of 8 above and below.
    return {320, m_content->sizeHint().height()};
}

void ExpenseTile::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Keeping the offset here stops a resize during a swipe from snapping the content back to the
    // left edge.
    m_content->setGeometry(int(std::lround(m_offset)), 0, width(), height());
}

void ExpenseTile::setOffset(qreal offset) {
    m_offset = offset;
    m_content->setGeometry(int(std::lround(offset)), 0, width(), height());
    update();
}

void ExpenseTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_offset < 0) {
        // The strip fills exactly the gap the content has left: at width 400 and offset -100 it
        // starts at 300 and is 100 wide.
        const QRectF revealed(width() + m_offset, 2, -m_offset, height() - 4);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::error, 0.16));
        p.drawRoundedRect(revealed, Radius::chip, Radius::chip);
        const qreal icon = 22;
        // The icon stays 16 pixels from the right edge and appears once the strip is wider than 22
        // + 16 = 38, so the sliding content uncovers it whole.
        if (revealed.width() > icon + 16)
            Icons::paint(p, QRectF(width() - icon - 16, (height() - icon) / 2, icon, icon), QStringLiteral("delete"),
                         Palette::error);
    }
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::primary, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(-4, 1, 4, -1), Radius::chip, Radius::chip);
    }
}

void ExpenseTile::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || m_deleting) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position().toPoint();
    m_slide->stop();
}

void ExpenseTile::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    const QPoint delta = event->position().toPoint() - m_pressPos;
    // A move of (9, 5) starts a drag, while (8, 0) is too short and (9, 12) is mostly vertical.
    // Once set, the flag lasts until release, so dragging back to the start does not count as a
    // tap. Rightward drags set it too, but the offset is capped at 0.
    if (!m_dragging && std::abs(delta.x()) > dragThreshold && std::abs(delta.x()) > std::abs(delta.y()))
        m_dragging = true;
    // A projected occurrence stays put: a swipe on it is neither a delete nor a tap.
    if (m_dragging && !m_projected)
        setOffset(std::min(0, delta.x()));
}

void ExpenseTile::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        if (m_projected)
            return;
        // With a width of 400 the limit is 160 pixels: an offset of -160 deletes, -159 slides
        // back.
        if (-m_offset >= width() * dismissShare)
            animateOffsetTo(-width(), true);
        else
            animateOffsetTo(0, false);
        return;
    }
    // Letting go outside the tile cancels the tap.
    if (rect().contains(event->position().toPoint()))
        openEditor();
}

void ExpenseTile::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        openEditor();
        return;
    case Qt::Key_Delete:
        // A repeated Delete while the row slides out must not start the slide again; here and on a
        // projected row the key goes on to the base class.
        if (!m_projected && !m_deleting) {
            animateOffsetTo(-width(), true);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ExpenseTile::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ExpenseTile::animateOffsetTo(qreal target, bool thenDelete) {
    m_slide->stop();
    // Drops the finished connection of an earlier call, so that a slide back to 0 cannot delete
    // and a delete slide is connected once. The valueChanged connection that moves the content
    // stays.
    disconnect(m_slide, &QVariantAnimation::finished, this, nullptr);
    if (thenDelete) {
        // Set before the slide starts, so that presses, the Delete key and openEditor are refused
        // while the row moves out.
        m_deleting = true;
        connect(m_slide, &QVariantAnimation::finished, this, &ExpenseTile::deleteExpense);
    }
    // Starting from the current offset lets the row go on from where the drag left it.
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(target);
    m_slide->start();
}

void ExpenseTile::openEditor() {
    if (m_deleting)
        return;
    showQuickAddSheet(this, m_state, QuickAddArgs{.edit = m_expense});
}

void ExpenseTile::deleteExpense() {
    // The row disappears at once because the delete is not awaited; dismissed therefore reports
    // that the row was removed by the person, not that the database has finished.
    hide();
    withoutWaiting(m_state.database().softDeleteExpense(m_expense.id));
    m_state.syncControllerProvider.read().scheduleSync();
    emit dismissed(m_expense.id);
}

} // namespace braskfin
