#pragma once

#include <QStringList>

namespace braskfin {

// Makes the bundled fonts and icons (:/fonts, :/icons) available; safe to call more than once.
void registerAppResources();

// Registers the bundled Unbounded and Manrope faces with the application's font database and returns the
// families that loaded. Call after the QGuiApplication exists and before any widget is shown.
QStringList loadAppFonts();

} // namespace braskfin
