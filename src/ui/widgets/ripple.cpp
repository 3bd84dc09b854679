/*
 * Runs overlapping press splashes for one owner widget. start() adds a splash with its own
 * animation, whose steps ask the owner to repaint; the owner's paint code then calls paint(),
 * which derives size and opacity from each animation's current value. A finished splash takes
 * itself out of the shared list.
 */
#include "ui/widgets/ripple.h"

#include "ui/theme/metrics.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace braskfin {

Ripple::Ripple(QWidget *owner)
    : QObject(owner)
    , m_owner(owner) {}

void Ripple::start(const QPointF &centre, const QSizeF &area) {
    Splash splash;
    splash.centre = centre;
    // Far enough to reach the farthest corner from the press point.
    const qreal dx = std::max(centre.x(), area.width() - centre.x());
    const qreal dy = std::max(centre.y(), area.height() - centre.y());
    // A press at (10, 10) in a 40 by 34 area gives 30 and 24, so a radius of about 38.4.
    splash.radius = std::hypot(dx, dy);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(Durations::ripple);
    splash.animation = animation;
    connect(animation, &QVariantAnimation::valueChanged, m_owner, qOverload<>(&QWidget::update));
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // The entry must go before the animation is deleted, because paint() reads through its
        // pointer.
        m_splashes.removeIf([animation](const Splash &s) { return s.animation == animation; });
        animation->deleteLater();
        m_owner->update();
    });
    m_splashes.append(splash);
    animation->start();
}

void Ripple::paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const {
    if (m_splashes.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    for (const Splash &s : m_splashes) {
        const qreal t = s.animation->currentValue().toReal();
        // Growth ends at 70% of the run while fading starts at half: at 0.75 the circle has its
        // full size and an alpha of 0.06.
        const qreal grow = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(1.0, t / 0.7));
        const qreal fade = t < 0.5 ? 1.0 : 1.0 - (t - 0.5) / 0.5;
        QColor c = color;
        c.setAlphaF(0.12f * float(fade));
        painter.setBrush(c);
        painter.drawEllipse(s.centre, s.radius * grow, s.radius * grow);
    }
    painter.restore();
}

} // namespace braskfin
