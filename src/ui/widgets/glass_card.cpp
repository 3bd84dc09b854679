/*
 * Draws a rounded card whose lift, shadow, colours and margins all follow one hover value between
 * 0 and 1. Mouse enter and leave animate that value, and every step passes through setHover, which
 * keeps the effect, the layout and the painted body in agreement. Clicks and keys matter only
 * while a tap action is set; otherwise they go to the base class. The action is copied before it
 * runs, and the card is not touched afterwards.
 */
#include "ui/widgets/glass_card.h"

#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/ripple.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace braskfin {

GlassCard::GlassCard(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_hoverAnimation(new QVariantAnimation(this))
    , m_ripple(new Ripple(this)) {
    setObjectName(QStringLiteral("glassCard"));
    setAttribute(Qt::WA_Hover);
    m_layout->setSpacing(12);
    m_hoverAnimation->setDuration(Durations::hover);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setHover(v.toReal()); });
    updateMargins();
}

GlassCard::GlassCard(QWidget *content, const QMargins &padding, std::function<void()> onTap, QWidget *parent)
    : GlassCard(parent) {
    setPadding(padding);
    // A null content is allowed and leaves the layout empty for the caller to fill.
    if (content)
        m_layout->addWidget(content);
    setTapAction(std::move(onTap));
}

void GlassCard::setPadding(const QMargins &padding) {
    m_padding = padding;
    updateMargins();
}

// An empty function turns tapping off again: the card loses its hand cursor and its place in the
// tab order.
void GlassCard::setTapAction(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
}

// Starts from the current value, so leaving halfway through the lift turns back without a jump.
void GlassCard::animateHover(qreal target) {
    m_hoverAnimation->stop();
    // qFuzzyCompare is relative and does not work against 0, so both sides are shifted by 1.
    // Setting the exact target also lets the shadow go at 0.
    if (qFuzzyCompare(m_hover + 1, target + 1)) {
        setHover(target);
        return;
    }
    m_hoverAnimation->setStartValue(m_hover);
    m_hoverAnimation->setEndValue(target);
    m_hoverAnimation->start();
}

void GlassCard::setHover(qreal progress) {
    if (m_hover == progress)
        return;
    m_hover = progress;
    // The shadow effect renders the card off-screen, so it exists only while some shadow shows.
    if (m_hover > 0 && !m_shadow) {
        m_shadow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(m_shadow);
    } else if (m_hover <= 0 && m_shadow) {
        // The widget owns the effect and deletes it here, so m_shadow must be cleared before it is
        // tested again.
        setGraphicsEffect(nullptr);
        m_shadow = nullptr;
    }
    if (m_shadow) {
        QColor shadow = Palette::cardShadow;
        // Colour, offset and blur grow together: at half hover the shadow has half its alpha, an
        // offset of 4 and a blur radius of 9.
        shadow.setAlphaF(Palette::cardShadow.alphaF() * float(m_hover));
        m_shadow->setColor(shadow);
        m_shadow->setOffset(0, 8 * m_hover);
        m_shadow->setBlurRadius(18 * m_hover);
    }
    updateMargins();
    update();
    emit hoverProgressChanged(m_hover);
}

QRectF GlassCard::bodyRect() const {
    // The top `lift` pixels stay free at rest so the card can rise into them.
    const qreal up = lift * m_hover;
    // Moves the body without resizing it: the top edge goes from 2.5 at rest to 0.5, and the
    // bottom rises by the same 2 px. The half pixels keep the 1 px border sharp.
    return QRectF(rect()).adjusted(0.5, lift - up + 0.5, -0.5, -up - 0.5);
}

void GlassCard::updateMargins() {
    // Content follows the body in whole pixels. With 16 px padding the top and bottom margins go
    // from 18 and 16 to 16 and 18; their sum stays 34, so hovering does not change the card's size
    // hint.
    const int up = int(std::lround(lift * m_hover));
    m_layout->setContentsMargins(m_padding.left(), m_padding.top() + lift - up, m_padding.right(),
                                 m_padding.bottom() + up);
}

void GlassCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(bodyRect(), Radius::card, Radius::card);
    const QColor border = hasFocus() ? Palette::withOpacity(Palette::primary, 0.7)
                                     : Palette::lerp(Palette::outline, Palette::outlineHover, m_hover);
    p.setPen(QPen(border, 1));
    p.setBrush(Palette::lerp(Palette::surface, Palette::surfaceRaised, m_hover));
    p.drawPath(shape);
    // Drawn last so the ripple lies over the fill, with the same shape passed along.
    m_ripple->paint(p, shape);
}

void GlassCard::enterEvent(QEnterEvent *event) {
    animateHover(1);
    QWidget::enterEvent(event);
}

void GlassCard::leaveEvent(QEvent *event) {
    animateHover(0);
    m_pressed = false;
    QWidget::leaveEvent(event);
}

void GlassCard::mousePressEvent(QMouseEvent *event) {
    if (!m_onTap || event->button() != Qt::LeftButton) {
        // The base handler ignores the event, so a parent widget can still receive the click.
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_ripple->start(event->position(), size());
    event->accept();
}

void GlassCard::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_onTap || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The card keeps receiving the mouse while the button is held, so a release may come from
    // outside; dragging off the card cancels the tap.
    const bool tap = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tap) {
        const auto action = m_onTap; // the action may replace this card
        action();
    }
}

void GlassCard::keyPressEvent(QKeyEvent *event) {
    const bool activate =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_onTap && activate && event->modifiers() == Qt::NoModifier) {
        // A key has no pointer position, so the ripple spreads from the centre.
        m_ripple->start(bodyRect().center(), size());
        const auto action = m_onTap; // the action may replace this card
        action();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace braskfin
