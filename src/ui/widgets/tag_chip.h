#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace braskfin {

class Ripple;

// The small glowing circle that stands for a tag without a known icon.
class TagDot : public QWidget {
    Q_OBJECT
public:
    explicit TagDot(const QColor &color, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // Paints the dot and its glow centred on `centre`, for rows that draw themselves.
    static void paint(QPainter &painter, const QPointF &centre, const QColor &color);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A selectable tag: its icon (or a dot) and its name, tinted in the tag's colour while selected.
class TagChip : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)
public:
    // `colorHex` is the tag's stored colour ("#RRGGBB"); `iconKey` its icon key ("food").
    TagChip(const QString &name, const QString &colorHex, const QString &iconKey, bool selected = false,
            QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    // The icon drawn before the name; empty when the chip shows a TagDot.
    QString iconName() const { return m_iconName; }
    // 0 unselected, 1 selected; overshoots a little on the way.
    qreal selectionProgress() const { return m_progress; }

    QSize sizeHint() const override;

signals:
    void tapped();
    void selectedChanged(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    QString m_iconName;
    bool m_selected;
    bool m_pressed = false;
    qreal m_progress;
    QVariantAnimation *m_animation;
    Ripple *m_ripple;
};

} // namespace braskfin
