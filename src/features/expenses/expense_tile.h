#pragma once

#include "core/db/records.h"

#include <QColor>
#include <QPoint>
#include <QWidget>

class QVariantAnimation;

namespace braskfin {

class AmountLabel;
class AppState;
class ElidedLabel;

// One expense in a list: its tag's badge, title, note and amount. Tapping opens the editor; swiping it away from
// right to left soft-deletes it without asking. A projected occurrence of a rule (passed as the rule itself) is
// dimmed, cannot be swiped and opens its rule.
class ExpenseTile : public QWidget {
    Q_OBJECT
public:
    ExpenseTile(AppState &state, Expense expense, bool projected = false, QWidget *parent = nullptr);
    ~ExpenseTile() override;

    const Expense &expense() const { return m_expense; }
    bool isProjected() const { return m_projected; }

    // The icon of the badge and the colour it is tinted with.
    QString badgeIconName() const { return m_iconName; }
    QColor badgeColor() const { return m_tagColor; }
    QColor amountColor() const;
    // How far the row is dragged to the left (0 or negative).
    qreal swipeOffset() const { return m_offset; }

    QSize sizeHint() const override;

signals:
    // The row was swiped away; the delete has been started.
    void dismissed(const QString &expenseId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateTag();
    void retranslate();
    void setOffset(qreal offset);
    void animateOffsetTo(qreal target, bool thenDelete);
    void openEditor();
    void deleteExpense();

    AppState &m_state;
    Expense m_expense;
    bool m_projected;
    QString m_iconName;
    QColor m_tagColor;

    QWidget *m_content;
    ElidedLabel *m_title;
    QWidget *m_recurringBadge = nullptr;
    ElidedLabel *m_note;
    AmountLabel *m_amount;

    QVariantAnimation *m_slide;
    qreal m_offset = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_deleting = false;
};

} // namespace braskfin
