/*
 * Gives the stock Qt widgets one dark look through three layers that have to agree. AppStyle, a
 * proxy over Fusion, paints the line edit box and adjusts some behaviour, the palette colours what
 * the style draws, and the style sheet shapes most other controls. buildDarkTheme produces the
 * three together with the default font; applyDarkTheme loads the bundled fonts and then installs
 * the result on the application. Once the sheet is in place, setButtonKind moves a single button
 * between its rules through a dynamic property.
 */
#include "ui/theme/dark_theme.h"

#include "ui/theme/app_type.h"
#include "ui/theme/fonts.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace braskfin {

namespace {

// Writes a colour in the form a Qt style sheet reads. The hex form has no room for alpha, so it
// serves opaque colours only; white with alpha 128 becomes "rgba(255,255,255,128)", with alpha on
// the 0 to 255 scale.
QString css(const QColor &c) {
    return c.alpha() == 255
               ? c.name(QColor::HexRgb)
               : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A colour with white laid over it at `amount`, the hover and press tint of filled controls.
QColor lighten(const QColor &c, qreal amount) {
    // Each channel covers the share `amount` of its distance to full: 0.5 with an amount of 0.08
    // gives 0.54, and a channel already at 1 stays there. An amount from 0 to 1 therefore cannot
    // leave the valid range. Alpha is carried over unchanged.
    return QColor::fromRgbF(c.redF() + (1 - c.redF()) * amount, c.greenF() + (1 - c.greenF()) * amount,
                            c.blueF() + (1 - c.blueF()) * amount, c.alphaF());
}

// The base style under the application's style sheet. Whatever it does not handle itself goes on
// to Fusion, so the look starts from the same style on each platform.
class AppStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style handed to it.
    AppStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        switch (hint) {
        case SH_ToolTip_WakeUpDelay:
            return Durations::tooltipDelay;
        case SH_DialogButtonBox_ButtonsHaveIcons:
        case SH_UnderlineShortcut:
            // Zero switches both off: dialog buttons carry no icons, and the shortcut letter in a
            // label is not underlined.
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        // Text fields: a filled rounded box with a 1 px outline that turns into a 1.4 px teal one on focus.
        if (element == PE_PanelLineEdit) {
            // The cast gives null when the option is of another kind, and the line width is 0 for
            // a line edit without a frame. Both cases skip this box and are left to Fusion below.
            const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            if (frame && frame->lineWidth > 0) {
                const bool focused = option->state & State_HasFocus;
                const bool enabled = option->state & State_Enabled;
                const qreal width = focused ? 1.4 : 1.0;
                // A pen is centred on its path, so the rectangle shrinks by half the pen width on
                // each side: 0.7 for the 1.4 px outline, 0.5 for the 1 px one. Without this the
                // outer half of the line would fall outside the widget and be clipped.
                const QRectF r = QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
                // The painter belongs to the caller and is used again afterwards, so its brush,
                // pen and hints are put back by restore().
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setBrush(enabled ? Palette::surfaceSunken : Palette::withOpacity(Palette::surfaceSunken, 0.5));
                painter->setPen(QPen(focused ? Palette::primary : Palette::outline, width));
                painter->drawRoundedRect(r, Radius::field, Radius::field);
                painter->restore();
                // Returning here keeps Fusion from painting its own panel over the box.
                return;
            }
        }
        // Drops the dotted or framed focus rectangle for all widgets. Focus is shown instead by
        // the outline above and the :focus rules of the sheet, so a control with neither gives no
        // sign of it.
        if (element == PE_FrameFocusRect)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Runs when the style takes on a widget, and again when setButtonKind polishes a button. A
    // cursor given to a button before that is replaced by the pointing hand; check boxes and radio
    // buttons are QAbstractButton too.
    void polish(QWidget *widget) override {
        QProxyStyle::polish(widget);
        if (qobject_cast<QAbstractButton *>(widget))
            widget->setCursor(Qt::PointingHandCursor);
        // Popups draw their own rounded border; the window behind their corners must stay see-through.
        if (qobject_cast<QMenu *>(widget) || widget->inherits("QTipLabel")) {
            // QTipLabel is Qt's private tooltip widget with no public class to cast to, which is
            // why it is matched by name.
            widget->setAttribute(Qt::WA_TranslucentBackground);
            // The system shadow follows the rectangular window and would outline the corners that
            // are meant to be invisible. Changing a window flag hides a window already on screen,
            // so this belongs in polish, which comes before a popup is first shown.
            widget->setWindowFlag(Qt::NoDropShadowWindowHint);
        }
    }
    using QProxyStyle::polish;
};

QPalette buildPalette() {
    QPalette p;
    // Writes the colour to the active, inactive and disabled groups at once. The disabled
    // exceptions have to come after these calls, or they would be overwritten.
    const auto set = [&p](QPalette::ColorRole role, const QColor &c) { p.setColor(QPalette::All, role, c); };
    set(QPalette::Window, Palette::background);
    set(QPalette::WindowText, Palette::text);
    set(QPalette::Base, Palette::surfaceSunken);
    set(QPalette::AlternateBase, Palette::surface);
    set(QPalette::Text, Palette::text);
    set(QPalette::PlaceholderText, Palette::textMuted);
    set(QPalette::Button, Palette::surface);
    set(QPalette::ButtonText, Palette::text);
    set(QPalette::BrightText, Palette::onPrimary);
    set(QPalette::Highlight, Palette::primary);
    set(QPalette::HighlightedText, Palette::onPrimary);
    set(QPalette::ToolTipBase, Palette::surfaceRaised);
    set(QPalette::ToolTipText, Palette::text);
    set(QPalette::Link, Palette::primary);
    set(QPalette::LinkVisited, Palette::secondary);
    set(QPalette::Light, Palette::outlineHover);
    set(QPalette::Midlight, Palette::outline);
    set(QPalette::Mid, Palette::outline);
    set(QPalette::Dark, Palette::surfaceSunken);
    set(QPalette::Shadow, Qt::black);
    // Text of disabled widgets is muted in each of the three roles, since labels, input fields and
    // buttons read different ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Palette::textMuted);
    // Keeps a selection inside a disabled widget from standing out in the primary colour.
    p.setColor(QPalette::Disabled, QPalette::Highlight, Palette::outlineHover);
    return p;
}

// Fills a template: the sheet is written with @names, which are then replaced by values from
// Palette and Radius. To change a colour, change it there; to use a new @name in the sheet, add it
// to the list below as well. A unit may follow a name directly, so "@menuRadiuspx" becomes the
// number with "px" after it.
QString buildStyleSheet() {
    const QString teal = css(Palette::primary);
    // Where selectors weigh the same, the later rule wins: :pressed follows :hover because both
    // hold during a press, and the kind rules override the plain hover and disabled ones, so
    // disabled is repeated for each kind. QLineEdit gets no border or background, which leaves its
    // box to AppStyle. Focus must not move text: a text edit goes from 1 px border and 6 px
    // padding to 2 and 5, 7 in total both times, and push buttons reserve a transparent 2 px
    // border. Frame shapes 4 and 5 are QFrame's HLine and VLine.
    QString s = QStringLiteral(R"(
QToolTip { background: @raised; color: @text; border: 1px solid @outlineHover; border-radius: 8px; padding: 6px 10px; }
QMenu { background: @surface; border: 1px solid @outline; border-radius: @menuRadiuspx; padding: 6px; }
QMenu::item { color: @text; padding: 8px 18px; border-radius: 8px; }
QMenu::item:selected { background: @raised; }
QMenu::item:disabled { color: @muted; }
QMenu::separator { height: 1px; background: @outline; margin: 6px 8px; }
QMenu::icon { padding-left: 8px; }

QPushButton { background: @teal; color: @onPrimary; border: 2px solid transparent; border-radius: @buttonRadiuspx;
              padding: 8px 20px; min-height: 20px; font-weight: 700; font-size: 14px; }
QPushButton:hover { background: @tealHover; }
QPushButton:pressed { background: @tealPressed; }
QPushButton:focus { border-color: @focusRing; }
QPushButton:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[kind="tonal"] { background: @tealTonal; color: @teal; }
QPushButton[kind="tonal"]:hover { background: @tealTonalHover; }
QPushButton[kind="outlined"] { background: transparent; color: @teal; border: 1px solid @outlineHover; }
QPushButton[kind="outlined"]:hover { background: @tealFaint; }
QPushButton[kind="outlined"]:focus { border-color: @teal; }
QPushButton[kind="text"] { background: transparent; color: @teal; padding: 8px 12px; }
QPushButton[kind="text"]:hover { background: @tealFaint; }
QPushButton[kind="danger"] { background: @errorTonal; color: @error; }
QPushButton[kind="danger"]:hover { background: @errorTonalHover; }
QPushButton[kind="tonal"]:disabled, QPushButton[kind="outlined"]:disabled, QPushButton[kind="text"]:disabled,
QPushButton[kind="danger"]:disabled { background: transparent; color: @disabledText; }

QToolButton { background: transparent; color: @secondaryText; border: none; border-radius: 12px; padding: 6px; }
QToolButton:hover { background: @hoverVeil; }
QToolButton:pressed { background: @pressVeil; }
QToolButton:checked { background: @tealTonal; color: @teal; }

QLineEdit { color: @text; padding: 10px 14px; selection-background-color: @selection; selection-color: @text; }
QTextEdit, QPlainTextEdit { background: @sunken; color: @text; border: 1px solid @outline; border-radius: @fieldRadiuspx;
              padding: 6px 8px; selection-background-color: @selection; selection-color: @text; }
QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid @teal; padding: 5px 7px; }
QSpinBox, QDoubleSpinBox, QComboBox { background: @sunken; color: @text; border: 1px solid @outline;
              border-radius: @fieldRadiuspx; padding: 8px 12px; selection-background-color: @selection; }
QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus { border-color: @teal; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { background: @surface; color: @text; border: 1px solid @outline; selection-background-color: @raised; outline: 0; }

QCheckBox, QRadioButton { color: @text; spacing: 8px; }

QFrame[frameShape="4"] { border: none; background: @outline; min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { border: none; background: @outline; min-width: 1px; max-width: 1px; }

QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px; }
QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 3px; min-height: 32px; margin: 0 2px; }
QScrollBar::handle:horizontal { background: @scrollHandle; border-radius: 3px; min-width: 32px; margin: 2px 0; }
QScrollBar::handle:hover { background: @scrollHandleHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { background: @sunken; border: 1px solid @outline; border-radius: 5px; min-height: 10px; max-height: 10px;
               text-align: center; color: transparent; }
QProgressBar::chunk { background: @teal; border-radius: 4px; }

QDialog, QMessageBox { background: @surface; }
QMessageBox QLabel { color: @text; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background: @surface; }
QCalendarWidget QToolButton { color: @text; font-weight: 600; }
QCalendarWidget QAbstractItemView { background: @surface; color: @text; selection-background-color: @teal;
              selection-color: @onPrimary; outline: 0; }
QCalendarWidget QAbstractItemView:disabled { color: @muted; }
)");
    // The order matters because names are replaced as plain text: a name that begins with another
    // one must come before it. With "@teal" first, "@tealHover" would turn into the teal value
    // followed by "Hover", and the rule would be lost. The same holds for the error, scrollHandle
    // and outline names.
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("@tealHover"), css(lighten(Palette::primary, 0.08))},
        {QStringLiteral("@tealPressed"), css(lighten(Palette::primary, 0.16))},
        {QStringLiteral("@tealTonalHover"), css(Palette::withOpacity(Palette::primary, 0.22))},
        {QStringLiteral("@tealTonal"), css(Palette::withOpacity(Palette::primary, 0.14))},
        {QStringLiteral("@tealFaint"), css(Palette::withOpacity(Palette::primary, 0.08))},
        {QStringLiteral("@teal"), teal},
        {QStringLiteral("@errorTonalHover"), css(Palette::withOpacity(Palette::error, 0.22))},
        {QStringLiteral("@errorTonal"), css(Palette::withOpacity(Palette::error, 0.14))},
        {QStringLiteral("@error"), css(Palette::error)},
        {QStringLiteral("@onPrimary"), css(Palette::onPrimary)},
        {QStringLiteral("@focusRing"), css(Palette::withOpacity(Palette::text, 0.7))},
        {QStringLiteral("@disabledFill"), css(Palette::withOpacity(Palette::text, 0.12))},
        {QStringLiteral("@disabledText"), css(Palette::withOpacity(Palette::text, 0.38))},
        {QStringLiteral("@hoverVeil"), css(Palette::withOpacity(Palette::text, 0.08))},
        {QStringLiteral("@pressVeil"), css(Palette::withOpacity(Palette::text, 0.14))},
        {QStringLiteral("@selection"), css(Palette::withOpacity(Palette::primary, 0.4))},
        {QStringLiteral("@scrollHandleHover"), css(Palette::withOpacity(Palette::text, 0.32))},
        {QStringLiteral("@scrollHandle"), css(Palette::withOpacity(Palette::text, 0.16))},
        {QStringLiteral("@raised"), css(Palette::surfaceRaised)},
        {QStringLiteral("@surface"), css(Palette::surface)},
        {QStringLiteral("@sunken"), css(Palette::surfaceSunken)},
        {QStringLiteral("@outlineHover"), css(Palette::outlineHover)},
        {QStringLiteral("@outline"), css(Palette::outline)},
        {QStringLiteral("@secondaryText"), css(Palette::textSecondary)},
        {QStringLiteral("@muted"), css(Palette::textMuted)},
        {QStringLiteral("@text"), css(Palette::text)},
        {QStringLiteral("@menuRadius"), QString::number(Radius::menu)},
        {QStringLiteral("@buttonRadius"), QString::number(Radius::button)},
        {QStringLiteral("@fieldRadius"), QString::number(Radius::field)},
    };
    // One pass over the whole sheet for each name. The inserted values contain no "@", so a later
    // pass cannot alter them. A name missing from the list stays in the sheet as it is written.
    for (const auto &[key, value] : values)
        s.replace(key, value);
    return s;
}

} // namespace

DarkTheme buildDarkTheme() {
    DarkTheme theme;
    // A bare allocation: whoever calls this must install the style or delete it.
    theme.style = new AppStyle;
    theme.palette = buildPalette();
    theme.styleSheet = buildStyleSheet();
    theme.font = AppType::textTheme().bodyLarge.font;
    // Takes the family and weight of bodyLarge but not its 16 px; widgets without a style of their
    // own use 14 px.
    theme.font.setPixelSize(14);
    return theme;
}

void applyDarkTheme(QApplication &app) {
    // The theme refers to fonts by family name, and Qt substitutes another family for a name it
    // does not know, so the bundled faces are registered before anything else.
    loadAppFonts();
    DarkTheme theme = buildDarkTheme();
    // The application takes ownership of the style here. The palette follows because installing a
    // style can bring in that style's own colours. The sheet goes last and works on top of
    // AppStyle, which stays its base.
    QApplication::setStyle(theme.style);
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
}

void setButtonKind(QPushButton *button, ButtonKind kind) {
    // Indexed by the value of ButtonKind, so both lists must keep the same order and length:
    // outlined is 2 and picks "outlined". The strings are also what the [kind="..."] selectors
    // compare with. "filled" has no selector and so gets the plain QPushButton rules.
    static const char *const names[] = {"filled", "tonal", "outlined", "text", "danger"};
    button->setProperty("kind", QString::fromLatin1(names[int(kind)]));
    // Qt does not match a widget's rules again when a dynamic property changes. Taking the style
    // off and putting it back makes the new kind visible at once.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace braskfin
