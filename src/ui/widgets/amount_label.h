#pragma once

#include "ui/theme/app_type.h"

#include <QWidget>

namespace braskfin {

// A one-line label for money: every digit takes the same width, so a changing amount does not jitter.
class AmountLabel : public QWidget {
    Q_OBJECT
public:
    explicit AmountLabel(const TextStyle &style = AppType::amount(16), QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextStyle(const TextStyle &style);
    void setColor(const QColor &color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace braskfin
