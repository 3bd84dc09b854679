#pragma once

#include <QLineEdit>
#include <QString>

class QVariantAnimation;

namespace braskfin {

// A filled text field whose label sits inside the box and rises to its top edge while the field has focus or
// text; the hint shows under the raised label only while the field is focused and empty.
class LoginField : public QLineEdit {
    Q_OBJECT
public:
    explicit LoginField(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    // Also the field's accessible name.
    void setLabel(const QString &label);
    void setHint(const QString &hint);
    // An icon of the bundled set drawn in front of the text.
    void setLeadingIcon(const QString &iconName);
    void setFieldHeight(int height);

    // 0 while the label rests in the middle of the box, 1 once it has risen.
    qreal labelRise() const { return m_rise; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool raised() const { return hasFocus() || !text().isEmpty(); }
    void follow();
    void updateMargins();

    QString m_label;
    QString m_hint;
    QString m_icon;
    int m_height = 56;
    qreal m_rise = 0;
    QVariantAnimation *m_animation;
};

} // namespace braskfin
