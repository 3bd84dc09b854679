/*
 * Draws a tag as a chip with an icon or glowing dot, and reports taps by mouse or keyboard. A
 * press starts the ripple, and a completed tap only emits tapped(): the chip does not select
 * itself, so the receiver calls setSelected() if the tap should change it. setSelected() runs an
 * animation of m_progress, from which paintEvent() blends outline, fill and text between neutral
 * and tag colours. The dot's drawing is static, so the TagDot widget and chips without an icon
 * share it.
 */
#include "ui/widgets/tag_chip.h"

#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/ripple.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace braskfin {

namespace {
constexpr int chipHeight = 34;
constexpr int padX = 12;
constexpr int markSize = 16;
constexpr int gap = 6;

// Called from the chip's initialiser list, where an escaping exception would abort the
// construction.
QColor tagColor(const QString &hex) {
    try {
        return Palette::hexToColor(hex);
    } catch (const Palette::InvalidColor &) {
        // A colour damaged in the store should not take the chip down with it.
        return Palette::textMuted;
    }
}

// One source for the font that sizeHint() measures and the constructor sets for painting; if they
// differed, the name could be cut off.
QFont chipFont() {
    return AppType::text(13, QFont::DemiBold).font;
}
} // namespace

TagDot::TagDot(const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_color(color) {
    setObjectName(QStringLiteral("tagDot"));
    setFixedSize(sizeHint());
}

void TagDot::setColor(const QColor &color) {
    m_color = color;
    update();
}

void TagDot::paint(QPainter &painter, const QPointF &centre, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The glow: the colour at half strength fading out over 6 px beyond the dot's edge.
    QRadialGradient glow(centre, 4 + 6);
    QColor inner = color;
    // Scaled by the colour's own alpha, so a translucent colour gets an equally weaker glow.
    inner.setAlphaF(0.5f * color.alphaF());
    QColor outer = color;
    outer.setAlpha(0);
    glow.setColorAt(0.0, inner);
    // 0.4 of the 10 px gradient radius is 4 px, the dot's edge, so the fading begins just where
    // the solid dot ends.
    glow.setColorAt(0.4, inner);
    glow.setColorAt(1.0, outer);
    painter.setBrush(glow);
    painter.drawEllipse(centre, 10, 10);
    painter.setBrush(color);
    painter.drawEllipse(centre, 4, 4);
    painter.restore();
}

void TagDot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paint(p, QRectF(rect()).center(), m_color);
}

TagChip::TagChip(const QString &name, const QString &colorHex, const QString &iconKey, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(tagColor(colorHex))
    , m_iconName(Icons::tagIconName(iconKey))
    , m_selected(selected)
    , m_progress(selected ? 1.0 : 0.0)
    , m_animation(new QVariantAnimation(this))
    , m_ripple(new Ripple(this)) {
    setObjectName(QStringLiteral("tagChip"));
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(chipFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(Durations::chipSelect);
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
}

void TagChip::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    // The curve is applied to the whole way from 0 to 1 (or back), so the overshoot shows at the end.
    m_animation->stop();
    // Starts from the progress on screen, so a switch in the middle of a run does not jump:
    // deselecting at 0.4 runs from 0.4 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
    emit selectedChanged(selected);
}

QSize TagChip::sizeHint() const {
    const int textWidth = QFontMetrics(chipFont()).horizontalAdvance(m_name);
    // A name 50 px wide gives 12 + 16 + 6 + 50 + 12 = 96 px; paintEvent() lays out mark and text
    // with the same constants, so both must change together.
    return {padX + markSize + gap + textWidth + padX, chipHeight};
}

void TagChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_progress;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Radius::chip, Radius::chip);
    p.setPen(QPen(Palette::lerp(Palette::outline, m_color, t), 1));
    p.setBrush(Palette::lerp(Palette::surfaceSunken, Palette::withOpacity(m_color, 0.18), t));
    p.drawPath(shape);
    // Painted after the fill but before mark and name, so the splash lies under them, clipped to
    // the chip's shape.
    m_ripple->paint(p, shape, m_color);
    if (hasFocus())
        p.strokePath(shape, QPen(Palette::withOpacity(Palette::text, 0.6), 1.5));

    const QRectF mark(padX, (height() - markSize) / 2.0, markSize, markSize);
    // No icon name means the tag's key gave none, and the dot takes its place in the same square.
    if (m_iconName.isEmpty())
        TagDot::paint(p, mark.center(), m_color);
    else
        Icons::paint(p, mark, m_iconName, m_color);
    p.setPen(Palette::lerp(Palette::textSecondary, m_color, t));
    p.setFont(font());
    // The name starts at 12 + 16 + 6 = 34 px and is not elided, so it relies on the width from
    // sizeHint().
    p.drawText(QRectF(mark.right() + gap, 0, width() - mark.right() - gap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_name);
}

void TagChip::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // The splash answers the press itself, even if the release later falls outside and no tap
    // follows.
    m_ripple->start(event->position(), size());
}

void TagChip::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A release counts only after a left press on this chip and while still inside it. The flag is
    // cleared before tapped() goes out, so handlers see the press as over.
    const bool tap = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        emit tapped();
}

void TagChip::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // A key has no position, so the splash grows from the middle.
        m_ripple->start(QRectF(rect()).center(), size());
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace braskfin
