#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

class QVariantAnimation;

namespace braskfin {

// A row of mutually exclusive segments; the selected one is tinted in its accent colour (no check mark).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    // Adds a segment and returns its index; `accent` colours it while selected.
    int addSegment(const QString &label, const QColor &accent = QColor());
    void setSegmentLabel(int index, const QString &label);
    QString segmentLabel(int index) const;
    int count() const { return int(m_segments.size()); }

    int currentIndex() const { return m_current; }
    // Selects without emitting activated().
    void setCurrentIndex(int index);
    // Where a segment lies, for tests and accessibility.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The person chose segment `index` (also when it was selected already).
    void activated(int index);
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Segment {
        QString label;
        QColor accent;
        qreal selected = 0;
        qreal from = 0;
    };
    int indexAt(const QPoint &pos) const;
    void choose(int index);

    QVector<Segment> m_segments;
    int m_current = -1;
    int m_pressed = -1;
    QVariantAnimation *m_animation;
};

} // namespace braskfin
