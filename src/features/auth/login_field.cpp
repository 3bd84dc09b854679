/*
 * Draws a floating label and an optional icon over a plain QLineEdit. Focus and text changes lead
 * to follow(), which animates m_rise between 0 and 1, and paintEvent() derives the label's size,
 * position, weight and colour from that one number. updateMargins() keeps the typed text clear of
 * the icon and the raised label, and runs again when the icon or the font changes.
 */
#include "features/auth/login_field.h"

#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace braskfin {

namespace {

constexpr int sidePadding = 16;
constexpr int iconSize = 20;
constexpr int iconGap = 12;
constexpr int restingLabelSize = 15;
constexpr int raisedLabelSize = 12;
constexpr int raisedLabelTop = 9;
// Room the raised label takes above the text line.
constexpr int labelBand = 16;
constexpr int riseMs = 150;

} // namespace

LoginField::LoginField(const QString &label, QWidget *parent)
    : QLineEdit(parent)
    , m_label(label)
    , m_animation(new QVariantAnimation(this)) {
    // The box's insets come from the text margins alone, so the painted label lines up with the text.
    setStyleSheet(QStringLiteral("QLineEdit { padding: 0px; }"));
    setAccessibleName(label);
    applyTextStyle(this, AppType::text(15, QFont::Medium));
    m_animation->setDuration(riseMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_rise = value.toReal();
        update();
    });
    // Also fires for text set by code, so a prefilled field raises its label without focus.
    connect(this, &QLineEdit::textChanged, this, &LoginField::follow);
    updateMargins();
}

void LoginField::setLabel(const QString &label) {
    m_label = label;
    setAccessibleName(label);
    update();
}

void LoginField::setHint(const QString &hint) {
    m_hint = hint;
    // An unfocused empty field has its label resting where the hint would appear, so the hint is
    // held back until focus arrives.
    setPlaceholderText(hasFocus() ? m_hint : QString());
}

void LoginField::setLeadingIcon(const QString &iconName) {
    m_icon = iconName;
    updateMargins();
    update();
}

void LoginField::setFieldHeight(int height) {
    m_height = height;
    // Layouts cache size hints; this makes them ask again.
    updateGeometry();
}

QSize LoginField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), m_height};
}

QSize LoginField::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), m_height};
}

void LoginField::updateMargins() {
    // Letter spacing also follows the last character, so centred spaced text gets as much room on the left.
    const int trailingSpacing =
        font().letterSpacingType() == QFont::AbsoluteSpacing ? qRound(font().letterSpacing()) : 0;
    // Without an icon the text starts at 16, with one at 16 + 20 + 12 = 48; absolute letter
    // spacing of 10 adds another 10.
    const int left = sidePadding + (m_icon.isEmpty() ? 0 : iconSize + iconGap) + trailingSpacing;
    setTextMargins(left, labelBand, sidePadding, 0);
}

void LoginField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    setPlaceholderText(m_hint);
    follow();
}

void LoginField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    setPlaceholderText(QString());
    follow();
}

void LoginField::changeEvent(QEvent *event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
    if (event->type() == QEvent::FontChange)
        updateMargins();
}

void LoginField::follow() {
    const qreal target = raised() ? 1.0 : 0.0;
    // qFuzzyCompare() is unreliable near zero, so both values are shifted by 1. A run already
    // heading for the target is left alone; otherwise each keystroke would restart it.
    if (qFuzzyCompare(m_animation->endValue().toReal() + 1, target + 1) &&
        m_animation->state() == QAbstractAnimation::Running)
        return;
    m_animation->stop();
    // Nobody would see the movement, so a hidden field jumps straight to its final state.
    if (!isVisible()) {
        m_rise = target;
        update();
        return;
    }
    // Starting from the current position lets a reversal halfway continue without a jump.
    m_animation->setStartValue(m_rise);
    m_animation->setEndValue(target);
    m_animation->start();
}

void LoginField::paintEvent(QPaintEvent *event) {
    // The base class paints the box and text first, so the icon and label end up on top.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor idle = isEnabled() ? Palette::textMuted : Palette::withOpacity(Palette::textMuted, 0.5);
    if (!m_icon.isEmpty()) {
        const QRectF iconRect(sidePadding, (height() - iconSize) / 2.0, iconSize, iconSize);
        Icons::paint(painter, iconRect, m_icon, hasFocus() ? Palette::primary : idle);
    }

    // The label moves from the middle of the box to its top edge and shrinks on the way.
    QFont font = AppType::text(restingLabelSize, QFont::Medium).font;
    // Goes from 15 down to 12 pixels; halfway, 13.5 rounds to 14.
    const qreal size = restingLabelSize + (raisedLabelSize - restingLabelSize) * m_rise;
    font.setPixelSize(qMax(1, qRound(size)));
    // Set outright: the painter would otherwise take the spacing of the field's own font (the code's digits).
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    // The weight changes once, halfway up, rather than gradually.
    if (m_rise > 0.5)
        font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal restingTop = (height() - metrics.height()) / 2.0;
    // With a height of 56 and a line height of 18, the label rests at 19 and rises to 9.
    const qreal top = restingTop + (raisedLabelTop - restingTop) * m_rise;
    // Leaves out the extra letter-spacing margin of updateMargins(), which only serves the typed
    // text.
    const qreal left = sidePadding + (m_icon.isEmpty() ? 0 : iconSize + iconGap);
    // The focus colour fades in along with the rise.
    painter.setPen(hasFocus() ? Palette::lerp(idle, Palette::primary, m_rise) : idle);
    const QRectF labelRect(left, top, width() - left - sidePadding, metrics.height());
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_label, Qt::ElideRight, labelRect.width()));
}

} // namespace braskfin
