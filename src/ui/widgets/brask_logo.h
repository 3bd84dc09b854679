#pragma once

#include <QPolygonF>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace braskfin {

// The application's mark: two hexagons, a monogram and two amber dots that circle the outline every 7 s.
class BraskLogo : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal orbit READ orbit NOTIFY orbitChanged)
public:
    explicit BraskLogo(int size, QWidget *parent = nullptr);

    // The animation value, 0 to 1 along one round.
    qreal orbit() const { return m_orbit; }
    QVariantAnimation *orbitAnimation() const { return m_animation; }

    QSize sizeHint() const override { return {m_size, m_size}; }

signals:
    void orbitChanged(qreal orbit);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    qreal m_orbit = 0;
    QVariantAnimation *m_animation;
};

// The drawing on its 120 x 120 design grid, scaled by side / 120.
namespace HexLogo {
QPolygonF outerHexagon();
QPolygonF innerHexagon();
// The point at `fraction` (taken modulo 1) of the outer outline's length from its first point (60,6),
// following the outline in the order of its points; on the design grid.
QPointF pointOnOutline(qreal fraction);
void paint(QPainter &painter, qreal side, qreal orbit);
} // namespace HexLogo

} // namespace braskfin
