/*
 * Draws a mark of two hexagons, a rising line and two dots on a 120 by 120 grid and lets the dots
 * travel round the outer hexagon. A looping animation writes m_orbit and repaints the widget;
 * paint() scales the grid to the widget's side and asks pointOnOutline() where each dot stands.
 * Show and hide events start, pause and resume the animation.
 */
#include "ui/widgets/brask_logo.h"

#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace braskfin {

namespace HexLogo {

QPolygonF outerHexagon() {
    return QPolygonF({{60, 6}, {108, 30}, {108, 90}, {60, 114}, {12, 90}, {12, 30}});
}

QPolygonF innerHexagon() {
    return QPolygonF({{60, 18}, {96, 36}, {96, 84}, {60, 102}, {24, 84}, {24, 36}});
}

// Walks the edges, subtracting their lengths until the rest falls within one. The perimeter is
// about 334.66: for fraction 0.25 that is 83.67, the first edge takes 53.67, and 30 along the
// second edge, 60 long, gives (108,60).
QPointF pointOnOutline(qreal fraction) {
    const QPolygonF outline = outerHexagon();
    qreal length = 0;
    for (int i = 0; i < outline.size(); ++i)
        length += QLineF(outline[i], outline[(i + 1) % outline.size()]).length();
    // fmod keeps the sign, so -0.25 needs the added 1 to become 0.75.
    qreal f = std::fmod(fraction, 1.0);
    if (f < 0)
        f += 1;
    qreal distance = f * length;
    for (int i = 0; i < outline.size(); ++i) {
        const QLineF edge(outline[i], outline[(i + 1) % outline.size()]);
        if (distance <= edge.length())
            return edge.pointAt(distance / edge.length());
        distance -= edge.length();
    }
    // Reached only when rounding leaves a trace of distance past the last edge, where the outline
    // closes at its first point.
    return outline.first();
}

namespace {

QPainterPath polygon(const QPolygonF &points, qreal s) {
    QPainterPath path;
    path.moveTo(points.first() * s);
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points[i] * s);
    path.closeSubpath();
    return path;
}

// A rising line of three strokes: the mark of money that grows.
const QPointF monogram[] = {{38, 74}, {54, 56}, {66, 68}, {84, 46}};

} // namespace

void paint(QPainter &painter, qreal side, qreal orbit) {
    const qreal s = side / 120.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const QPainterPath inner = polygon(innerHexagon(), s);
    painter.fillPath(inner, Palette::withOpacity(Palette::primary, 0.06));
    painter.strokePath(
        inner, QPen(Palette::withOpacity(Palette::primary, 0.25), 0.75 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.strokePath(polygon(outerHexagon(), s),
                       QPen(Palette::primary, 2.5 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));

    painter.setPen(QPen(Palette::primary, 6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int i = 0; i + 1 < int(std::size(monogram)); ++i)
        painter.drawLine(monogram[i] * s, monogram[i + 1] * s);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::highlight);
    // Half the outline apart, so the dots stay opposite each other; an orbit of 0.6 gives 0.6 and
    // 1.1, which wraps to 0.1.
    for (qreal offset : {0.0, 0.5})
        painter.drawEllipse(pointOnOutline(offset + orbit) * s, 3 * s, 3 * s);
    painter.restore();
}

} // namespace HexLogo

BraskLogo::BraskLogo(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("braskLogo"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Braskell Finance"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(Durations::logoOrbit);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const qreal orbit = v.toReal();
        if (orbit == m_orbit)
            return;
        // Stored before the signal, so a slot that reads orbit() sees the new value.
        m_orbit = orbit;
        update();
        emit orbitChanged(orbit);
    });
}

void BraskLogo::paintEvent(QPaintEvent *) {
    QPainter p(this);
    HexLogo::paint(p, m_size, m_orbit);
}

void BraskLogo::showEvent(QShowEvent *event) {
    // The constructor does not start the animation; the first show does. A paused one is resumed,
    // so its round continues.
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (m_animation->state() == QAbstractAnimation::Stopped)
        m_animation->start();
    QWidget::showEvent(event);
}

void BraskLogo::hideEvent(QHideEvent *event) {
    // Nothing to see while hidden; the dots carry on from where they were when it shows again.
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->pause();
    QWidget::hideEvent(event);
}

} // namespace braskfin
