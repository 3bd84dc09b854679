#pragma once

#include <QAbstractButton>
#include <QColor>

class QVariantAnimation;

namespace braskfin {

// A compact filled button of a screen header: a plus and a label on a 14 % tint of its colour.
class HeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    HeaderButton(const QString &label, const QColor &color, const QString &toolTip = {}, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setIconName(const QString &name);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_color;
    QString m_iconName = QStringLiteral("add");
    QVariantAnimation *m_hover;
};

} // namespace braskfin
