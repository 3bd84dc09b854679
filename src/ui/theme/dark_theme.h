#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QPushButton;
class QStyle;

namespace braskfin {

// The application's only look: a Fusion-based style, a dark palette and a style sheet for the stock widgets.
struct DarkTheme {
    QStyle *style = nullptr; // owned by whoever installs it
    QPalette palette;
    QString styleSheet;
    QFont font;
};

DarkTheme buildDarkTheme();

// Loads the fonts and installs buildDarkTheme() on `app`.
void applyDarkTheme(QApplication &app);

// Looks of QPushButton besides the default filled teal one.
enum class ButtonKind { filled, tonal, outlined, text, danger };
void setButtonKind(QPushButton *button, ButtonKind kind);

} // namespace braskfin
