#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVector>

class QPainter;
class QPainterPath;
class QVariantAnimation;
class QWidget;

namespace braskfin {

// The ink splash of a tapped control: circles that grow from the press point and fade, painted by the owner.
class Ripple : public QObject {
    Q_OBJECT
public:
    explicit Ripple(QWidget *owner);

    void start(const QPointF &centre, const QSizeF &area);
    bool active() const { return !m_splashes.isEmpty(); }
    // Paints the running splashes inside `shape`.
    void paint(QPainter &painter, const QPainterPath &shape, const QColor &color = QColor(255, 255, 255)) const;

private:
    struct Splash {
        QPointF centre;
        qreal radius = 0;
        QVariantAnimation *animation = nullptr;
    };
    QWidget *m_owner;
    QVector<Splash> m_splashes;
};

} // namespace braskfin
