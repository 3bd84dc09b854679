#pragma once

#include "core/db/records.h"
#include "core/utils/money.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace braskfin {

class AppState;
class FlowLayout;
class IconButton;
class SegmentedControl;
class TagChip;
struct ExpenseSuggestion;

// What the expense editor opens with.
struct QuickAddArgs {
    // The record to edit; one whose recurrence is not "none" is a recurring rule and opens the rule editor.
    std::optional<Expense> edit{};
    // The day of a new entry (a day key); today when absent. Ignored when editing.
    std::optional<QString> initialDate{};
    // The repetition of a new entry (a recurrence code); "none" when absent. Ignored when editing.
    std::optional<QString> initialRecurrence{};
};

// An amount as the editor's amount field shows it: whole units without decimals (1200 gives "12"), anything else
// with exactly two decimals after a full stop (1250 gives "12.50", 5 gives "0.05"); never grouped.
QString amountInputText(qint64 minor);

// The one editor for expenses and recurring payments. Choosing a repetition other than "Once" turns the entry
// into a rule at once, and the title, the extra pills, the hint and the save button follow. Saving writes the
// one row it edits, asks for a sync and closes the sheet; an amount that is empty, unreadable or zero saves
// nothing and keeps the sheet open, and so does a failed write, with the form as it was.
class QuickAddSheet : public QWidget {
    Q_OBJECT
public:
    QuickAddSheet(AppState &state, QuickAddArgs args = {}, QWidget *parent = nullptr);
    ~QuickAddSheet() override;

    // Whether a record is being edited.
    bool isEdit() const { return m_args.edit.has_value(); }
    // Whether the repetition chosen now makes the entry a recurring rule.
    bool isRule() const;

    QString dayKey() const { return m_date; }
    QString recurrence() const { return m_recurrence; }
    std::optional<QString> lastPaymentDay() const { return m_until; }
    std::optional<QString> selectedTagId() const { return m_tagId; }
    Currency currency() const { return m_currency; }

signals:
    // A save or delete went through; the sheet closes right after.
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildForm();
    void retranslate();
    void refresh();
    void rebuildTags();
    void rebuildSuggestions();
    void setRecurrence(const QString &code);
    void setCurrency(Currency currency);
    void selectTag(const QString &id);
    void setNoteShown(bool shown);
    void applySuggestion(const ExpenseSuggestion &suggestion);
    void openRepeatMenu();
    void updateKeyboardInset();
    void requestSave();
    void requestDelete();
    QCoro::Task<> guarded(QCoro::Task<> action);
    QCoro::Task<> save();
    QCoro::Task<> deleteEntry();
    QCoro::Task<> pickDate();
    QCoro::Task<> pickLastPayment();
    void finish();

    AppState &m_state;
    QuickAddArgs m_args;

    Currency m_currency = Currency::rub;
    std::optional<QString> m_tagId;
    QString m_date;
    QString m_recurrence;
    std::optional<QString> m_until;
    bool m_noteShown = false;
    bool m_busy = false;
    int m_suggestionCount = 0;

    QWidget *m_badge = nullptr;
    QLabel *m_titleLabel = nullptr;
    IconButton *m_deleteButton = nullptr;
    QLineEdit *m_amount = nullptr;
    SegmentedControl *m_currencyToggle = nullptr;
    QLineEdit *m_title = nullptr;
    QAbstractButton *m_noteToggle = nullptr;
    QLineEdit *m_note = nullptr;
    QWidget *m_suggestions = nullptr;
    FlowLayout *m_suggestionsLayout = nullptr;
    QWidget *m_tags = nullptr;
    FlowLayout *m_tagsLayout = nullptr;
    QHash<TagChip *, QString> m_tagChips;
    QWidget *m_dateChip = nullptr;
    QWidget *m_repeatChip = nullptr;
    QWidget *m_untilChip = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_saveButton = nullptr;
};

// Opens QuickAddSheet over the window of `context` through showAppSheet; completes once the sheet has closed,
// whether it saved, deleted or was dismissed.
QCoro::Task<> showQuickAddSheet(QWidget *context, AppState &state, QuickAddArgs args = {});

} // namespace braskfin
