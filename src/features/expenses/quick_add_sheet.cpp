/*
 * Runs the form that adds, edits or deletes one expense or repeating rule. The constructor copies
 * the entry or the starting values into members, buildForm creates the widgets, retranslate fills
 * in the texts, and refresh derives labels and visibility from the members. User actions change a
 * member and update the widgets that depend on it, while listeners on the tag and suggestion
 * providers rebuild the chip rows. Saving and deleting share one busy flag, write to the database,
 * schedule a sync and then close the sheet. These steps and the date pickers are coroutines, so
 * they check after waiting that the sheet still exists before touching it.
 */
#include "features/expenses/quick_add_sheet.h"

#include "core/db/app_database.h"
#include "core/l10n/app_localizations.h"
#include "core/state/app_state.h"
#include "core/utils/clock.h"
#include "core/utils/dates.h"
#include "features/expenses/date_text.h"
#include "features/expenses/flow_layout.h"
#include "ui/theme/app_type.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"
#include "ui/widgets/app_sheet.h"
#include "ui/widgets/date_picker.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/tag_chip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QUuid>
#include <QVBoxLayout>

#include <functional>

namespace braskfin {

namespace {

// The code of a one-off entry. isRule treats any other value as a repetition, so this text must
// match the one used in stored rows.
const QString none = QStringLiteral("none");
// What the editor stores for an expense saved without a title.
const QString untitled = QStringLiteral("\u2014");

// Bounds for the day of the expense, or for the first payment of a rule.
const QDate firstPickableDay(2020, 1, 1);
const QDate lastPickableDay(2040, 1, 1);
// The last payment may lie five years beyond the latest first payment, so a rule that starts late
// can still be given an end.
const QDate lastPickableEnd(2045, 1, 1);

// The order here is the order of the rows in the repetition menu. The codes go into the saved row
// unchanged, so they are data and must not be translated.
const QStringList recurrenceCodes{QStringLiteral("none"), QStringLiteral("weekly"), QStringLiteral("monthly"),
                                  QStringLiteral("yearly")};

// Gives the display name in the current language. A code that is not one of the three repetitions
// falls through to "Once".
QString recurrenceName(const QString &code) {
    const AppLocalizations &l10n = AppLocalizations::current();
    if (code == QLatin1String("weekly"))
        return l10n.weekly();
    if (code == QLatin1String("monthly"))
        return l10n.monthly();
    if (code == QLatin1String("yearly"))
        return l10n.yearly();
    return QuickAddSheet::tr("Once");
}

// The small amber square in front of the title while the entry is a rule.
class RuleBadge : public QWidget {
public:
    explicit RuleBadge(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(Palette::highlight, 0.16));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // A 7 px margin on both sides centres the 16 px icon in the 30 px square: 7 + 16 + 7.
        Icons::paint(p, QRectF(7, 7, 16, 16), QStringLiteral("repeat"), Palette::highlight);
    }
};

// A rounded pill with an icon and a one-line label; highlighted pills are amber. With a clear action it shows a
// small cross after the label that clears instead of tapping.
class PillButton : public QAbstractButton {
public:
    explicit PillButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_clear(new IconButton(QStringLiteral("close"), QString(), this)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(AppType::text(13, QFont::DemiBold).font);
        m_clear->setDiameter(24);
        m_clear->setIconSize(14);
        m_clear->hide();
        connect(m_clear, &QAbstractButton::clicked, this, [this] {
            if (m_onClear)
                m_onClear();
        });
    }

    void setIconName(const QString &name) {
        m_icon = name;
        update();
    }
    // Painting reads m_label. The button text and the accessible name are kept equal to it so that
    // assistive tools report what is drawn.
    void setLabel(const QString &label) {
        m_label = label;
        setText(label);
        setAccessibleName(label);
        update();
    }
    QString label() const { return m_label; }
    void setHighlighted(bool highlighted) {
        m_highlighted = highlighted;
        m_clear->setColor(highlighted ? Palette::highlight : Palette::textMuted);
        update();
    }
    bool isHighlighted() const { return m_highlighted; }
    // An empty action removes the cross.
    void setClearAction(std::function<void()> onClear, const QString &accessibleName = {}) {
        // The stored action also decides whether the cross is shown. The repaint is needed because
        // the space left for the label depends on that.
        m_onClear = std::move(onClear);
        m_clear->setVisible(bool(m_onClear));
        m_clear->setAccessibleName(accessibleName);
        m_clear->setToolTip(accessibleName);
        placeClear();
        update();
    }
    IconButton *clearButton() const { return m_clear; }

    QSize sizeHint() const override { return {160, 44}; }
    QSize minimumSizeHint() const override { return {80, 44}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on whole pixels and keeps it inside the
        // widget. At a height of 44 the body is 43 high, and half of that as radius makes the ends
        // fully round.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = body.height() / 2;
        const QColor accent = m_highlighted ? Palette::highlight : Palette::textSecondary;
        QColor fill = m_highlighted ? Palette::withOpacity(Palette::highlight, 0.14) : Palette::surfaceSunken;
        if (isDown() || underMouse())
            fill = m_highlighted ? Palette::withOpacity(Palette::highlight, 0.22) : Palette::surfaceRaised;
        p.setBrush(fill);
        QColor border = m_highlighted ? Palette::withOpacity(Palette::highlight, 0.45) : Palette::outline;
        if (hasFocus())
            border = m_highlighted ? Palette::highlight : Palette::primary;
        p.setPen(QPen(border, 1));
        p.drawRoundedRect(body, radius, radius);

        const qreal iconSize = 18;
        const QRectF iconRect(14, (height() - iconSize) / 2, iconSize, iconSize);
        Icons::paint(p, iconRect, m_icon, m_highlighted ? Palette::highlight : Palette::textMuted);
        const int left = int(iconRect.right()) + 8;
        // The label ends 4 px before a visible cross, otherwise 14 px before the edge. In a pill
        // 160 px wide the text starts at 14 + 18 + 8 = 40; without a cross it ends at 146, and
        // with a 24 px cross at x = 126 it ends at 122.
        const int right = m_clear->isVisible() ? m_clear->x() - 4 : width() - 14;
        p.setPen(accent);
        p.setFont(font());
        // A very narrow pill can put the right limit left of the text start. The lower bound of 0
        // then gives an empty label area instead of a negative width.
        const QString shown = QFontMetrics(font()).elidedText(m_label, Qt::ElideRight, std::max(0, right - left));
        p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        placeClear();
    }
    // Return and Enter click the pill and go no further. Other keys, such as Space, keep the
    // handling of the base class.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    // The cross is in no layout, so it has to be placed by hand after a resize and whenever the
    // clear action changes.
    void placeClear() { m_clear->move(width() - m_clear->width() - 10, (height() - m_clear->height()) / 2); }

    QString m_icon;
    QString m_label;
    bool m_highlighted = false;
    // Empty while there is nothing to clear; the cross is hidden then.
    std::function<void()> m_onClear;
    IconButton *m_clear;
};

// The note switch at the end of the title field: a sheet of paper, filled in the accent while the note is shown,
// outlined in grey otherwise.
class NoteToggle : public QAbstractButton {
public:
    explicit NoteToggle(QWidget *parent)
        : QAbstractButton(parent) {
        // A click flips the checked state by itself. The sheet's refresh then sets it again from
        // m_noteShown, which stays the deciding value.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Reachable with Tab only, so a mouse click on the switch does not take the focus by
        // itself.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(hasFocus() ? QPen(Palette::withOpacity(Palette::primary, 0.7), 1.5) : Qt::NoPen);
            p.setBrush(Palette::withOpacity(Palette::text, 0.08));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const QColor color = isChecked() ? Palette::primary : Palette::textMuted;
        // The 12 by 16 sheet is centred in the 34 px button: 11 + 6 and 9 + 8 both give 17.
        const QRectF sheet(11, 9, 12, 16);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(sheet, 2.5, 2.5);
            // On the filled sheet the text lines use the field's background colour, so they look
            // cut out of the paper.
            p.setPen(QPen(Palette::surfaceSunken, 1.6, Qt::SolidLine, Qt::RoundCap));
        } else {
            p.setPen(QPen(color, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(sheet, 2.5, 2.5);
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        }
        // The third line, at y = 21, stops at 17.5 instead of 20 and so looks like the short last
        // line of a paragraph.
        for (qreal y : {14.0, 17.5, 21.0})
            p.drawLine(QPointF(14, y), QPointF(y > 20 ? 17.5 : 20, y));
    }
};

// The "1" that marks a one-off entry in the repetition menu.
QIcon onceIcon(const QColor &color) {
    // The pixmap is allocated in device pixels but drawn in logical ones, which keeps the icon
    // sharp on dense screens. At a ratio of 2 it holds 40 by 40 pixels and still measures 20 by 20
    // for the painter.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(20, 20) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 3.5, 3.5);
    p.setFont(AppType::text(11, QFont::ExtraBold).font);
    p.drawText(QRectF(2.5, 2.5, 15, 15), Qt::AlignCenter, QStringLiteral("1"));
    return QIcon(pixmap);
}

// A suggestion from earlier expenses: the tag's dot, the title and, in grey, the amount.
class SuggestionChip : public QAbstractButton {
public:
    SuggestionChip(const QString &title, const QString &amount, const QColor &dot, QWidget *parent)
        : QAbstractButton(parent)
        , m_title(title)
        , m_amount(amount)
        , m_dot(dot) {
        setObjectName(QStringLiteral("suggestionChip"));
        setAccessibleName(title + QStringLiteral(", ") + amount);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // The button text is not used for painting, which draws m_title and m_amount separately in
        // their own fonts.
        setText(title);
    }

    QSize sizeHint() const override {
        // Measured with the same fonts that paintEvent uses. If one side changes its font or its
        // offsets, the other has to follow.
        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics amountMetrics(amountFont());
        // A little slack: the advances are rounded, and a chip that fits its text exactly would elide it.
        return {28 + titleMetrics.horizontalAdvance(m_title) + 6 + amountMetrics.horizontalAdvance(m_amount) + 16, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(isDown() || underMouse() ? Palette::surfaceRaised : Palette::surfaceSunken);
        p.setPen(QPen(hasFocus() ? Palette::primary : (underMouse() ? Palette::outlineHover : Palette::outline), 1));
        p.drawRoundedRect(body, Radius::chip, Radius::chip);
        TagDot::paint(p, QPointF(16, height() / 2.0), m_dot);
        int x = 28;
        p.setFont(titleFont());
        p.setPen(Palette::text);
        const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_title);
        p.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        // The title takes its full measured width and the amount gets what remains, so the amount
        // is shortened first in a tight chip. With a 60 px title and a 40 px amount the hint is 28
        // + 60 + 6 + 40 + 16 = 150; the amount starts at 94 and has 150 - 94 - 12 = 44 px, 4 more
        // than it needs.
        x += titleWidth + 6;
        p.setFont(amountFont());
        p.setPen(Palette::textMuted);
        p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(amountFont()).elidedText(m_amount, Qt::ElideRight, width() - x - 12));
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    static QFont titleFont() { return AppType::text(13, QFont::DemiBold).font; }
    static QFont amountFont() { return AppType::text(12, QFont::Medium).font; }

    QString m_title;
    QString m_amount;
    QColor m_dot;
};

// Drops every character that is not a digit, white space, a full stop or a comma, whether typed or pasted.
void filterAmount(QLineEdit *field) {
    // Static, so the pattern is compiled once and not on each keystroke.
    static const QRegularExpression allowed(QStringLiteral("[\\d\\s.,]"));
    const QString text = field->text();
    QString kept;
    kept.reserve(text.size());
    // The cursor moves back by one for each dropped character to its left. With "12a3" and the
    // cursor behind the "a", position 3 becomes 2 and the text becomes "123", so typing goes on at
    // the same spot.
    int cursor = field->cursorPosition();
    for (int i = 0; i < text.size(); ++i) {
        if (allowed.match(text.mid(i, 1)).hasMatch())
            kept.append(text.at(i));
        else if (i < field->cursorPosition())
            --cursor;
    }
    // Unchanged text is left alone. setText puts the cursor at the end, so the computed position
    // has to be set afterwards. It also does not emit textEdited, so this handler does not call
    // itself again.
    if (kept != text) {
        field->setText(kept);
        field->setCursorPosition(cursor);
    }
}

QColor tagColor(const Tag &tag) {
    // A colour that cannot be parsed must not stop the form from being built; such a tag gets the
    // neutral grey.
    try {
        return Palette::hexToColor(tag.color);
    } catch (const Palette::InvalidColor &) {
        return Palette::textMuted;
    }
}

template <typename T> QList<T> listOrEmpty(const AsyncValue<QList<T>> &value) {
    // A source that failed without earlier data shows as empty: the editor must still open and save.
    return value.hasValue() ? *value.valueOrNull() : QList<T>();
}

// The cast is unchecked, so pass only the date, repeat and until chips, which buildForm creates as
// PillButton.
PillButton *pill(QWidget *w) {
    return static_cast<PillButton *>(w);
}

} // namespace

// Turns minor units, hundredths, into text for the amount field: 1200 gives "12", 1205 gives
// "12.05" and -5 gives "-0.05". Whole amounts carry no decimals, and there is no grouping or
// currency sign.
QString amountInputText(qint64 minor) {
    const QString sign = minor < 0 ? QStringLiteral("-") : QString();
    // The negation is done on the unsigned value because negating the smallest qint64 would
    // overflow.
    const quint64 magnitude = minor < 0 ? 0 - quint64(minor) : quint64(minor);
    if (magnitude % 100 == 0)
        return sign + QString::number(magnitude / 100);
    // The remainder is padded to two digits; without that, 1205 would read as "12.5".
    return sign + QString::number(magnitude / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QuickAddSheet::QuickAddSheet(AppState &state, QuickAddArgs args, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_args(std::move(args)) {
    setObjectName(QStringLiteral("quickAddSheet"));
    // These members must be set before buildForm and refresh run, since both read them to choose
    // the currency segment, the labels and what is visible.
    if (m_args.edit) {
        const Expense &e = *m_args.edit;
        m_currency = currencyFromCode(e.currency);
        m_tagId = e.tagId;
        m_date = e.spentOn;
        m_recurrence = e.recurrence;
        m_until = e.recurrenceUntil;
        // An existing note opens with its field shown, so that it is not overlooked while editing.
        m_noteShown = !e.note.isEmpty();
    } else {
        m_date = m_args.initialDate.value_or(Dates::today());
        m_recurrence = m_args.initialRecurrence.value_or(none);
    }
    buildForm();
    // Texts can be set only once the fields exist. setText does not emit textEdited, so the stored
    // amount does not pass through filterAmount here.
    if (m_args.edit) {
        m_amount->setText(amountInputText(m_args.edit->amountMinor));
        m_title->setText(m_args.edit->title);
        m_note->setText(m_args.edit->note);
    }
    retranslate();

    // New tags also rebuild the suggestions, because the dot on a suggestion takes its colour from
    // the tag list.
    m_state.tagsProvider.listen(this, [this] {
        rebuildTags();
        rebuildSuggestions();
    });
    // Listening also keeps the suggestions alive while the sheet is open; they are dropped when it closes.
    m_state.suggestionsProvider.listen(this, [this] { rebuildSuggestions(); });
    // Fills both rows from what the providers hold right now, without waiting for a change.
    rebuildTags();
    rebuildSuggestions();

    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            &QuickAddSheet::updateKeyboardInset);
    // The signal reports changes only, so a keyboard that is already open has to be taken into
    // account here.
    updateKeyboardInset();
}

QuickAddSheet::~QuickAddSheet() = default;

bool QuickAddSheet::isRule() const {
    return m_recurrence != none;
}

// Creates the widgets, their order and their connections, but leaves the translated texts to
// retranslate and the state-dependent visibility to refresh. Neither may run before this has
// finished, as they use the widgets without checking them.
void QuickAddSheet::buildForm() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_badge = new RuleBadge(this);
    m_badge->setObjectName(QStringLiteral("ruleBadge"));
    header->addWidget(m_badge);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    applyTextStyle(m_titleLabel, AppType::display(20));
    header->addWidget(m_titleLabel, 1);
    m_deleteButton = new IconButton(QStringLiteral("delete"), QString(), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setColor(Palette::error);
    m_deleteButton->setVisible(isEdit());
    connect(m_deleteButton, &QAbstractButton::clicked, this, &QuickAddSheet::requestDelete);
    header->addWidget(m_deleteButton);
    layout->addLayout(header);

    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(12);
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setPlaceholderText(QStringLiteral("0"));
    m_amount->setFont(AppType::amount(30).font);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amount->setMinimumHeight(60);
    // textEdited reports input by the user and not setText, so amounts filled in by code are left
    // as they are.
    connect(m_amount, &QLineEdit::textEdited, this, [this] { filterAmount(m_amount); });
    connect(m_amount, &QLineEdit::returnPressed, this, &QuickAddSheet::requestSave);
    amountRow->addWidget(m_amount, 1);
    m_currencyToggle = new SegmentedControl(this);
    m_currencyToggle->setObjectName(QStringLiteral("currencyToggle"));
    for (Currency c : allCurrencies)
        m_currencyToggle->addSegment(currencySymbol(c), currencyAccent(c));
    // Uses the enum value as the segment index, which relies on allCurrencies listing the
    // currencies in the order of their enum values. The handler below goes the other way and looks
    // the currency up by index.
    m_currencyToggle->setCurrentIndex(int(m_currency));
    connect(m_currencyToggle, &SegmentedControl::activated, this,
            [this](int index) { setCurrency(allCurrencies.at(std::size_t(index))); });
    amountRow->addWidget(m_currencyToggle, 0, Qt::AlignVCenter);
    layout->addLayout(amountRow);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setMinimumHeight(46);
    // Reserves room on the right so that a long title does not run under the note switch.
    m_title->setTextMargins(0, 0, 36, 0);
    connect(m_title, &QLineEdit::returnPressed, this, &QuickAddSheet::requestSave);
    // The switch is a child of the title field and in no layout; eventFilter keeps it in position.
    m_noteToggle = new NoteToggle(m_title);
    m_noteToggle->setObjectName(QStringLiteral("noteToggle"));
    // Connected to clicked and not to toggled, because refresh calls setChecked and would
    // otherwise trigger this handler again.
    connect(m_noteToggle, &QAbstractButton::clicked, this, [this] { setNoteShown(!m_noteShown); });
    // Installed after the switch is created, since the filter moves it whenever the title field is
    // resized.
    m_title->installEventFilter(this);
    layout->addWidget(m_title);

    m_note = new QLineEdit(this);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setMinimumHeight(46);
    connect(m_note, &QLineEdit::returnPressed, this, &QuickAddSheet::requestSave);
    layout->addWidget(m_note);

    m_suggestions = new QWidget(this);
    m_suggestions->setObjectName(QStringLiteral("suggestions"));
    m_suggestionsLayout = new FlowLayout(m_suggestions);
    layout->addWidget(m_suggestions);

    m_tags = new QWidget(this);
    m_tags->setObjectName(QStringLiteral("tagRow"));
    m_tagsLayout = new FlowLayout(m_tags);
    layout->addWidget(m_tags);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(10);
    auto *dateChip = new PillButton(this);
    dateChip->setObjectName(QStringLiteral("dateChip"));
    dateChip->setIconName(QStringLiteral("calendar_today"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(dateChip, &QAbstractButton::clicked, this, [this] { pickDate(); });
    m_dateChip = dateChip;
    pills->addWidget(dateChip, 1);
    auto *repeatChip = new PillButton(this);
    repeatChip->setObjectName(QStringLiteral("repeatChip"));
    repeatChip->setIconName(QStringLiteral("repeat"));
    connect(repeatChip, &QAbstractButton::clicked, this, &QuickAddSheet::openRepeatMenu);
    m_repeatChip = repeatChip;
    pills->addWidget(repeatChip, 1);
    layout->addLayout(pills);

    auto *untilChip = new PillButton(this);
    untilChip->setObjectName(QStringLiteral("untilChip"));
    untilChip->clearButton()->setObjectName(QStringLiteral("untilClearButton"));
    connect(untilChip, &QAbstractButton::clicked, this, [this] { pickLastPayment(); });
    m_untilChip = untilChip;
    layout->addWidget(untilChip);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("ruleHint"));
    m_hint->setWordWrap(true);
    applyTextStyle(m_hint, AppType::text(12, QFont::Normal, Palette::textMuted));
    layout->addWidget(m_hint);

    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setMinimumHeight(50);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    connect(m_saveButton, &QPushButton::clicked, this, &QuickAddSheet::requestSave);
    layout->addSpacing(4);
    layout->addWidget(m_saveButton);

    // Tab goes from the amount to the currency, the title, the note switch and the note. Qt skips
    // the note field while it is hidden.
    setTabOrder(m_amount, m_currencyToggle);
    setTabOrder(m_currencyToggle, m_title);
    setTabOrder(m_title, m_noteToggle);
    setTabOrder(m_noteToggle, m_note);
}

// Places the note switch 6 px from the right edge of the title field, centred in height. In a
// field of 300 by 46 px the 34 px switch goes to x = 260, y = 6. The event is passed on, so the
// field still handles its own resize.
bool QuickAddSheet::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_title && event->type() == QEvent::Resize)
        m_noteToggle->move(m_title->width() - m_noteToggle->width() - 6,
                           (m_title->height() - m_noteToggle->height()) / 2);
    return QWidget::eventFilter(watched, event);
}

// Sets the texts that depend only on the language, then lets refresh write those that also depend
// on the entry. Runs once during construction and again on each language change.
void QuickAddSheet::retranslate() {
    const AppLocalizations &l10n = AppLocalizations::current();
    m_amount->setAccessibleName(tr("Amount"));
    m_currencyToggle->setAccessibleName(tr("Currency"));
    m_title->setPlaceholderText(l10n.spendingGoal());
    m_title->setAccessibleName(l10n.spendingGoal());
    m_note->setPlaceholderText(l10n.noteOptional());
    m_note->setAccessibleName(l10n.noteOptional());
    m_noteToggle->setToolTip(l10n.noteOptional());
    m_noteToggle->setAccessibleName(l10n.noteOptional());
    m_deleteButton->setToolTip(tr("Delete"));
    m_deleteButton->setAccessibleName(tr("Delete"));
    m_repeatChip->setToolTip(tr("Make it a recurring payment"));
    m_untilChip->setToolTip(tr("When the rule ends, e.g. the loan's final payment"));
    m_hint->setText(tr("Recorded automatically on its day. Editing the rule never changes payments already recorded."));
    m_saveButton->setText(l10n.save());
    m_suggestions->setAccessibleName(tr("Suggestions"));
    m_tags->setAccessibleName(tr("Tags"));
    refresh();
}

// Brings labels, visibility and colours in line with the members and can be repeated at will. It
// does not write to the amount, title or note fields, so it never overwrites what was typed. Code
// that changes the date, the repetition, the end or the note switch has to call it afterwards.
void QuickAddSheet::refresh() {
    const AppLocalizations &l10n = AppLocalizations::current();
    const bool rule = isRule();
    m_badge->setVisible(rule);
    if (isEdit())
        m_titleLabel->setText(rule ? tr("Recurring payment") : tr("Edit expense"));
    else
        m_titleLabel->setText(rule ? tr("New payment") : l10n.addExpense());
    setAccessibleName(m_titleLabel->text());

    // Hiding the note field does not clear it; save still stores its text.
    m_note->setVisible(m_noteShown);
    m_noteToggle->setChecked(m_noteShown);

    // Suggestions are offered only for a new one-off entry, and the row disappears when there are
    // none, leaving no gap.
    m_suggestions->setVisible(!isEdit() && !rule && m_suggestionCount > 0);

    const QString day = m_date == Dates::today() ? l10n.today() : formatDate(Dates::dateFromKey(m_date), "d MMM");
    pill(m_dateChip)->setLabel(rule ? tr("First payment") + QStringLiteral(": ") + day : day);

    pill(m_repeatChip)->setLabel(recurrenceName(m_recurrence));
    pill(m_repeatChip)->setHighlighted(rule);

    PillButton *until = pill(m_untilChip);
    // Only the chip is hidden for a one-off. m_until keeps its value, so switching back to a rule
    // brings the chosen end back.
    until->setVisible(rule);
    if (m_until) {
        until->setIconName(QStringLiteral("event_busy"));
        until->setLabel(tr("Last payment") + QStringLiteral(": ") +
                        formatDate(Dates::dateFromKey(*m_until), QStringLiteral("d MMM yyyy")));
        until->setHighlighted(true);
        until->setClearAction(
            [this] {
                m_until.reset();
                refresh();
            },
            tr("Remove the last payment"));
    } else {
        until->setIconName(QStringLiteral("all_inclusive"));
        until->setLabel(tr("Last payment") + QStringLiteral(": \u2014"));
        until->setHighlighted(false);
        until->setClearAction({});
    }
    m_hint->setVisible(rule);

    if (rule) {
        m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }"
                                                   "QPushButton:hover { background: %3; }")
                                        .arg(Palette::highlight.name(), Palette::onPrimary.name(),
                                             Palette::lerp(Palette::highlight, Palette::text, 0.15).name()));
    } else {
        // An empty style sheet removes the amber override, and the button returns to the style it
        // inherits.
        m_saveButton->setStyleSheet(QString());
    }
}

// Recreates the chips from the current tag list. The selection lives in m_tagId and not in the
// chips, so it survives a rebuild.
void QuickAddSheet::rebuildTags() {
    m_tagsLayout->clear();
    // Emptied together with the layout, so that later selection changes do not reach chips from
    // the previous list.
    m_tagChips.clear();
    const QList<Tag> tags = listOrEmpty(m_state.tagsProvider.read());
    for (const Tag &tag : tags) {
        auto *chip = new TagChip(tag.name, tag.color, tag.icon, m_tagId == tag.id, m_tags);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setAccessibleName(tag.name);
        // The handler runs long after the loop, when the local list is gone, so it needs its own
        // copy of the id.
        const QString id = tag.id;
        connect(chip, &TagChip::tapped, this, [this, id] { selectTag(id); });
        m_tagsLayout->addWidget(chip);
        m_tagChips.insert(chip, id);
    }
    m_tags->setVisible(!tags.isEmpty());
}

// Recreates the suggestion chips. A suggestion without a tag, or with one that is not in the
// current list, gets a grey dot.
void QuickAddSheet::rebuildSuggestions() {
    m_suggestionsLayout->clear();
    const AsyncValue<QList<ExpenseSuggestion>> &value = m_state.suggestionsProvider.read();
    const QList<ExpenseSuggestion> suggestions = listOrEmpty(value);
    const QList<Tag> tags = listOrEmpty(m_state.tagsProvider.read());
    for (const ExpenseSuggestion &s : suggestions) {
        QColor dot = Palette::textMuted;
        if (s.tagId) {
            for (const Tag &tag : tags) {
                if (tag.id == *s.tagId) {
                    dot = tagColor(tag);
                    break;
                }
            }
        }
        auto *chip =
            new SuggestionChip(s.title, Money::format(s.amountMinor, currencyFromCode(s.currency)), dot, m_suggestions);
        // The suggestion is captured by value because the list it comes from ends with this
        // function.
        connect(chip, &QAbstractButton::clicked, this, [this, s] { applySuggestion(s); });
        m_suggestionsLayout->addWidget(chip);
    }
    // Must be set before refresh, which uses the count to decide whether the row is visible.
    m_suggestionCount = int(suggestions.size());
    refresh();
}

void QuickAddSheet::setRecurrence(const QString &code) {
    m_recurrence = code;
    refresh();
}

// Serves both the toggle and applySuggestion, so it also moves the segment in case the change did
// not come from a click there.
void QuickAddSheet::setCurrency(Currency currency) {
    m_currency = currency;
    m_currencyToggle->setCurrentIndex(int(currency));
}

void QuickAddSheet::selectTag(const QString &id) {
    // Tapping the selected tag again leaves the expense without a tag.
    if (m_tagId == id)
        m_tagId.reset();
    else
        m_tagId = id;
    // Every chip is updated, which also deselects the previous one. With no tag chosen the
    // comparison fails for each chip and none stays selected.
    for (auto it = m_tagChips.cbegin(); it != m_tagChips.cend(); ++it)
        it.key()->setSelected(m_tagId == it.value());
}

void QuickAddSheet::setNoteShown(bool shown) {
    m_noteShown = shown;
    // Runs before the focus change so that the field is already visible when it receives the
    // focus.
    refresh();
    if (shown)
        m_note->setFocus(Qt::OtherFocusReason);
}

// Overwrites title, amount, currency and tag, and leaves note, date and repetition alone. Nothing
// is saved yet.
void QuickAddSheet::applySuggestion(const ExpenseSuggestion &suggestion) {
    m_title->setText(suggestion.title);
    m_amount->setText(amountInputText(suggestion.amountMinor));
    setCurrency(currencyFromCode(suggestion.currency));
    // Set directly and not through selectTag, which would clear the tag if the suggestion had the
    // one already selected.
    m_tagId = suggestion.tagId;
    for (auto it = m_tagChips.cbegin(); it != m_tagChips.cend(); ++it)
        it.key()->setSelected(m_tagId == it.value());
}

void QuickAddSheet::openRepeatMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("repeatMenu"));
    // Each opening builds a new menu, so a closed one must delete itself or they would pile up
    // under the sheet until it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The current repetition is marked in amber.
    menu->setStyleSheet(QStringLiteral("QMenu::item:checked { color: %1; }").arg(Palette::highlight.name()));
    for (const QString &code : recurrenceCodes) {
        const bool current = code == m_recurrence;
        const QColor color = current ? Palette::highlight : Palette::textSecondary;
        QAction *action = menu->addAction(code == none ? onceIcon(color) : Icons::icon(QStringLiteral("repeat"), color),
                                          recurrenceName(code));
        action->setData(code);
        action->setCheckable(true);
        action->setChecked(current);
        if (current) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        connect(action, &QAction::triggered, this, [this, code] { setRecurrence(code); });
    }
    // Measured after the actions are added, because they determine the size. The menu's lower
    // right corner goes to that of the sheet: in a sheet whose corner is at (479, 599), a menu of
    // 180 by 150 opens at (299, 449) and so extends up and to the left.
    const QSize size = menu->sizeHint();
    menu->popup(mapToGlobal(rect().bottomRight()) - QPoint(size.width(), size.height()));
}

void QuickAddSheet::updateKeyboardInset() {
    // A narrow bottom sheet rises above an on-screen keyboard.
    const int keyboard = int(QGuiApplication::inputMethod()->keyboardRectangle().height());
    QMargins margins = layout()->contentsMargins();
    // Computed from the fixed 22 px and not from the current margin, so repeated signals do not
    // add up: a keyboard of 300 px gives 322, and closing it gives 22 again.
    margins.setBottom(22 + keyboard);
    layout()->setContentsMargins(margins);
}

void QuickAddSheet::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The chips hold their amount as finished text, so they have to be built anew to have it
        // formatted again.
        rebuildSuggestions();
    }
    QWidget::changeEvent(event);
}

void QuickAddSheet::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The amount gets the focus whenever the sheet is shown, so typing can start at once.
    m_amount->setFocus(Qt::OtherFocusReason);
}

void QuickAddSheet::requestSave() {
    // A second Save while the first write runs is ignored, so one press never stores two new rows.
    if (m_busy)
        return;
    // Set before save() is called, because the task starts running in the call itself and not only
    // once guarded waits for it.
    m_busy = true;
    guarded(save());
}

// Shares the busy flag with requestSave, so a delete cannot overlap a save. The isEdit check also
// protects deleteEntry, which reads the edited entry without testing for it.
void QuickAddSheet::requestDelete() {
    if (m_busy || !isEdit())
        return;
    m_busy = true;
    guarded(deleteEntry());
}

// Waits for a save or delete and clears the busy flag afterwards, whether it succeeded, failed or
// returned early. The task is taken by value so that it stays alive in this coroutine while
// waiting. The sheet may be destroyed in the meantime, hence the guarded pointer.
QCoro::Task<> QuickAddSheet::guarded(QCoro::Task<> action) {
    QPointer<QuickAddSheet> self(this);
    try {
        co_await std::move(action);
    } catch (const std::exception &) {
        // A failed write leaves the form as it was, so the person can simply try again; nothing is shown.
    }
    if (self)
        self->m_busy = false;
}

// Writes the form as one row. The row is complete before the first wait, so later edits in the
// form cannot slip into it. If the write throws, neither the sync nor the closing happens, and
// guarded catches the exception.
QCoro::Task<> QuickAddSheet::save() {
    const std::optional<qint64> amount = Money::parse(m_amount->text());
    // Text that is not an amount, or an amount of zero, stores nothing and leaves the sheet open.
    if (!amount || *amount == 0)
        co_return;
    QString title = m_title->text().trimmed();
    if (title.isEmpty())
        title = untitled;
    const bool rule = isRule();
    // An edited entry keeps its id, so the upsert replaces its row; a new entry gets a fresh UUID
    // and becomes a row of its own.
    ExpensesCompanion row{
        .id = m_args.edit ? m_args.edit->id : QUuid::createUuid().toString(QUuid::WithoutBraces),
        .title = title,
        .note = m_note->text().trimmed(),
        .amountMinor = *amount,
        .currency = currencyCode(m_currency),
        .tagId = m_tagId,
        .spentOn = m_date,
        .recurrence = m_recurrence,
        // Turning a rule back into a one-off drops its end.
        .recurrenceUntil = rule ? m_until : std::nullopt,
        .updatedAtMs = nowMs(),
    };
    // After the wait the sheet may be gone, and m_state with it. The local reference still reaches
    // the app state, so the sync is scheduled even then, while finish needs the sheet.
    QPointer<QuickAddSheet> self(this);
    AppState &state = m_state;
    co_await state.database().upsertExpense(std::move(row));
    state.syncControllerProvider.read().scheduleSync();
    if (self)
        self->finish();
}

// Valid only while editing, which requestDelete checks. The id and the state are taken out of the
// sheet before the wait, as it may not outlive it.
QCoro::Task<> QuickAddSheet::deleteEntry() {
    QPointer<QuickAddSheet> self(this);
    AppState &state = m_state;
    const QString id = m_args.edit->id;
    co_await state.database().softDeleteExpense(id);
    state.syncControllerProvider.read().scheduleSync();
    if (self)
        self->finish();
}

QCoro::Task<> QuickAddSheet::pickDate() {
    QPointer<QuickAddSheet> self(this);
    const std::optional<QDate> picked =
        co_await showDatePicker(this, Dates::dateFromKey(m_date), firstPickableDay, lastPickableDay);
    // Without a picked date the old one stays. The pointer is tested first, because the sheet may
    // have closed while the picker was open.
    if (!self || !picked)
        co_return;
    m_date = Dates::key(*picked);
    refresh();
}

QCoro::Task<> QuickAddSheet::pickLastPayment() {
    QPointer<QuickAddSheet> self(this);
    // The selectable range begins at the first payment, so an end before the start cannot be
    // picked. The picker opens on the end already chosen, or on the first payment if there is
    // none.
    const QDate first = Dates::dateFromKey(m_date);
    const QDate initial = m_until ? Dates::dateFromKey(*m_until) : first;
    const std::optional<QDate> picked = co_await showDatePicker(this, initial, first, lastPickableEnd);
    if (!self || !picked)
        co_return;
    m_until = Dates::key(*picked);
    refresh();
}

void QuickAddSheet::finish() {
    // Emitted before closing, so that receivers run while the sheet still exists.
    emit finished();
    closeAppSheet(this);
}

QCoro::Task<> showQuickAddSheet(QWidget *context, AppState &state, QuickAddArgs args) {
    // The sheet is created without a parent and handed to showAppSheet. It keeps a reference to
    // the state, which must therefore outlive it. This task completes when showAppSheet does.
    co_await showAppSheet(context, new QuickAddSheet(state, std::move(args)));
}

} // namespace braskfin
