/*
 * Draws a pill of equal-width segments and lets mouse or arrow keys pick one. User input goes
 * through choose(), which calls setCurrentIndex() and then emits activated(); code that calls
 * setCurrentIndex() directly gets only currentIndexChanged(). One shared animation moves every
 * segment's selected share towards 1 for the current index and 0 for the rest, and paintEvent()
 * turns that share into tint and text colour. segmentRect() serves both painting and hit testing,
 * so what is drawn and what is clicked agree.
 */
#include "ui/widgets/segmented_control.h"

#include "ui/theme/app_type.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace braskfin {

namespace {
constexpr int controlHeight = 40;
constexpr int padX = 16;
} // namespace

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("segmentedControl"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(AppType::textTheme().labelLarge.font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(Durations::hover);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const qreal t = v.toReal();
        for (int i = 0; i < m_segments.size(); ++i) {
            Segment &s = m_segments[i];
            const qreal target = i == m_current ? 1.0 : 0.0;
            // Each segment travels from where it stood when the run began: from 0.4 towards 0, a t
            // of 0.5 gives 0.2.
            s.selected = s.from + (target - s.from) * t;
        }
        update();
    });
    // Leaves the shares at exactly 0 or 1, so paintEvent() skips the fill of unselected segments.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        for (int i = 0; i < m_segments.size(); ++i)
            m_segments[i].selected = i == m_current ? 1.0 : 0.0;
        update();
    });
}

int SegmentedControl::addSegment(const QString &label, const QColor &accent) {
    m_segments.append({label, accent.isValid() ? accent : Palette::primary, 0, 0});
    // The first segment becomes current at once, without animation or signals, so the index is -1
    // only while there are no segments.
    if (m_current < 0) {
        m_current = 0;
        m_segments.first().selected = 1;
    }
    updateGeometry();
    update();
    return int(m_segments.size()) - 1;
}

void SegmentedControl::setSegmentLabel(int index, const QString &label) {
    if (index < 0 || index >= m_segments.size())
        return;
    m_segments[index].label = label;
    updateGeometry();
    update();
}

QString SegmentedControl::segmentLabel(int index) const {
    return index >= 0 && index < m_segments.size() ? m_segments[index].label : QString();
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= m_segments.size() || index == m_current)
        return;
    // The index has to change before the animation starts, since its value handler reads m_current
    // to find the targets.
    m_current = index;
    setAccessibleDescription(m_segments[index].label);
    m_animation->stop();
    // Taking the shares as they stand now lets a change in the middle of a run continue without a
    // jump.
    for (Segment &s : m_segments)
        s.from = s.selected;
    m_animation->start();
    emit currentIndexChanged(index);
}

QRect SegmentedControl::segmentRect(int index) const {
    if (m_segments.isEmpty())
        return {};
    const qreal w = qreal(width()) / m_segments.size();
    // Both edges are rounded from the same products, so neighbours meet without gap or overlap and
    // the last one reaches the full width: 101 px over two segments gives 50 and 51.
    return QRect(int(index * w), 0, int((index + 1) * w) - int(index * w), height());
}

QSize SegmentedControl::sizeHint() const {
    int widest = 0;
    for (const Segment &s : m_segments)
        widest = std::max(widest, fontMetrics().horizontalAdvance(s.label));
    // All segments get the widest label's width: labels of 60 and 45 px ask for 2 * (60 + 32) =
    // 184 px.
    return {int(m_segments.size()) * (widest + 2 * padX), controlHeight};
}

QSize SegmentedControl::minimumSizeHint() const {
    return {int(m_segments.size()) * 48, controlHeight};
}

int SegmentedControl::indexAt(const QPoint &pos) const {
    for (int i = 0; i < m_segments.size(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

void SegmentedControl::choose(int index) {
    if (index < 0)
        return;
    // Does nothing for the segment already selected, yet activated() still follows, so a repeated
    // choice is reported too.
    setCurrentIndex(index);
    emit activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1 px outline on whole pixels.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    p.fillPath(shape, Palette::surfaceSunken);
    p.save();
    // The clip cuts the square tints of the end segments to the rounded ends.
    p.setClipPath(shape);
    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment &s = m_segments[i];
        const QRectF r = segmentRect(i);
        if (s.selected > 0)
            p.fillRect(r, Palette::withOpacity(s.accent, 0.16 * s.selected));
        if (i > 0) {
            p.setPen(QPen(Palette::outline, 1));
            p.drawLine(QPointF(r.left() + 0.5, outer.top()), QPointF(r.left() + 0.5, outer.bottom()));
        }
        p.setPen(Palette::lerp(Palette::textSecondary, s.accent, s.selected));
        p.setFont(font());
        p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                   fontMetrics().elidedText(s.label, Qt::ElideRight, int(r.width()) - 16));
    }
    // Drops the clip before the outline is drawn, which would otherwise lose the outer half of its
    // stroke.
    p.restore();
    p.setPen(QPen(hasFocus() ? Palette::withOpacity(Palette::primary, 0.8) : Palette::outlineHover, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void SegmentedControl::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = indexAt(event->position().toPoint());
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint());
    // A press counts only when it is released over the segment it began on; dragging to another
    // one or outside cancels it.
    if (index >= 0 && index == m_pressed)
        choose(index);
    m_pressed = -1;
}

void SegmentedControl::keyPressEvent(QKeyEvent *event) {
    // The arrows stop at either end instead of wrapping, and a key not used here goes on to the
    // base class.
    if (event->key() == Qt::Key_Left && m_current > 0)
        choose(m_current - 1);
    else if (event->key() == Qt::Key_Right && m_current + 1 < m_segments.size())
        choose(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace braskfin
