/*
 * Paints a round icon-only button and a one-pixel separator line. The button's background and icon
 * colour are worked out afresh from its state at each paint, so the setters just store a value and
 * ask for a repaint or a new size.
 */
#include "ui/widgets/icon_button.h"

#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

#include <QPainter>

namespace braskfin {

IconButton::IconButton(const QString &iconName, const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_color(Palette::textSecondary) {
    setObjectName(QStringLiteral("iconButton"));
    setAccessibleName(accessibleName);
    // With no visible label, the name doubles as the tooltip.
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the underMouse() test in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(m_diameter, m_diameter);
}

void IconButton::setIconName(const QString &name) {
    m_iconName = name;
    update();
}

void IconButton::setColor(const QColor &color) {
    m_color = color;
    update();
}

void IconButton::setIconSize(int size) {
    m_iconSize = size;
    update();
}

// Only the circle grows; the icon keeps its own size and is centred again when painted.
void IconButton::setDiameter(int diameter) {
    m_diameter = diameter;
    setFixedSize(diameter, diameter);
}

void IconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown() || underMouse() || isChecked()) {
        p.setPen(Qt::NoPen);
        // Being checked outranks hover and press, so a checked button keeps its tint under the
        // mouse.
        p.setBrush(isChecked() ? Palette::withOpacity(Palette::primary, 0.14)
                               : Palette::withOpacity(Palette::text, isDown() ? 0.14 : 0.08));
        p.drawEllipse(r);
    }
    if (hasFocus()) {
        p.setPen(QPen(Palette::withOpacity(Palette::primary, 0.7), 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset keeps the whole 1.5 px stroke inside the widget.
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    // The colour from setColor applies only while unchecked; fading a disabled icon comes
    // afterwards, so it covers both cases.
    QColor c = isChecked() ? Palette::primary : m_color;
    if (!isEnabled())
        c = Palette::withOpacity(c, 0.38);
    const QRectF iconRect((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
    Icons::paint(p, iconRect, m_iconName, c);
}

Divider::Divider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("divider"));
    // Fixes the thickness alone and leaves the length to the surrounding layout.
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void Divider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Palette::outline);
}

} // namespace braskfin
