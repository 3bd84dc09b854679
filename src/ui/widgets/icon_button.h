#pragma once

#include <QAbstractButton>
#include <QColor>

namespace braskfin {

// A round button that shows one tinted icon, with a faint veil under the mouse.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString &iconName, const QString &accessibleName, QWidget *parent = nullptr);

    void setIconName(const QString &name);
    void setColor(const QColor &color);
    void setIconSize(int size);
    void setDiameter(int diameter);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_iconName;
    QColor m_color;
    int m_iconSize = 22;
    int m_diameter = 40;
};

// A 1 px line in the outline colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace braskfin
