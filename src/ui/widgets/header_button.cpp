/*
 * Paints a tinted button with an icon and a label whose background strengthens under the mouse.
 * One animation serves both ways, its direction flipped on enter and leave, and each step requests
 * a repaint that reads the current value. The size hint and the painting use the same constants,
 * so they must change together.
 */
#include "ui/widgets/header_button.h"

#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace braskfin {

namespace {
constexpr int glyphSize = 17;
constexpr int gap = 6;
constexpr int padX = 12;
constexpr int buttonHeight = 36;
} // namespace

HeaderButton::HeaderButton(const QString &label, const QColor &color, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_hover(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("headerButton"));
    setText(label);
    setAccessibleName(label);
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(AppType::text(13, QFont::Bold).font);
    m_hover->setDuration(Durations::hover);
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    connect(m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void HeaderButton::setIconName(const QString &name) {
    m_iconName = name;
    update();
}

// A label 50 px wide gives 12 + 17 + 6 + 50 + 12 + 2 = 99. The icon has a fixed size, so changing
// it does not affect the hint.
QSize HeaderButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {padX + glyphSize + gap + textWidth + padX + 2, buttonHeight};
}

void HeaderButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // When no animation runs, the real mouse position decides instead of the last animated value.
    const qreal hover =
        m_hover->state() == QAbstractAnimation::Running ? m_hover->currentValue().toReal() : (underMouse() ? 1.0 : 0.0);
    // The tint goes from 0.14 at rest to 0.22 hovered; a press uses 0.28 whatever the hover
    // progress.
    const qreal opacity = isDown() ? 0.28 : 0.14 + 0.08 * hover;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Radius::headerButton, Radius::headerButton);
    p.fillPath(shape, Palette::withOpacity(m_color, opacity));
    if (hasFocus())
        p.strokePath(shape, QPen(Palette::withOpacity(m_color, 0.7), 1.5));
    const QColor fg = isEnabled() ? m_color : Palette::withOpacity(m_color, 0.38);
    const QRectF iconRect(padX, (buttonHeight - glyphSize) / 2.0, glyphSize, glyphSize);
    Icons::paint(p, iconRect, m_iconName, fg);
    p.setPen(fg);
    p.setFont(font());
    // At a width of 99 the text starts at 35 and has 54 px, leaving 4 px to spare for a 50 px
    // label.
    p.drawText(QRectF(iconRect.right() + gap, 0, width() - iconRect.right() - gap - padX + 2, buttonHeight),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

void HeaderButton::enterEvent(QEnterEvent *event) {
    // Flipping a running animation turns it back from its present value; a stopped one is started
    // and runs the whole way.
    m_hover->setDirection(QAbstractAnimation::Forward);
    if (m_hover->state() != QAbstractAnimation::Running)
        m_hover->start();
    QAbstractButton::enterEvent(event);
}

void HeaderButton::leaveEvent(QEvent *event) {
    m_hover->setDirection(QAbstractAnimation::Backward);
    if (m_hover->state() != QAbstractAnimation::Running)
        m_hover->start();
    QAbstractButton::leaveEvent(event);
}

} // namespace braskfin
