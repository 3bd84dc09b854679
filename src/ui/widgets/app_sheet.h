#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace braskfin {

// How showAppSheet presents an editor: chosen by the width of the whole window.
enum class SheetPresentation { dialog, bottomSheet };
SheetPresentation sheetPresentationFor(int windowWidth);

// Presents `editor` modally inside the window of `windowChild`, over a barrier that closes it when tapped:
// on a window at least 720 px wide a centred dialog at most 520 px wide, otherwise a bottom sheet at most 560 px
// wide along the bottom edge that can also be dragged down to close. Taller content scrolls. Takes ownership of
// `editor`; the task completes when the sheet has closed, however it was closed.
QCoro::Task<> showAppSheet(QWidget *windowChild, QWidget *editor);

// Always a centred dialog at most `maxWidth` wide, whatever the window's width (pickers, confirmations).
QCoro::Task<> showAppDialog(QWidget *windowChild, QWidget *content, int maxWidth);

// Closes the sheet that holds `widgetInside` (editors call it after saving or deleting); false when it is in none.
bool closeAppSheet(QWidget *widgetInside);

// Whether a sheet or dialog is open (and not yet closing) over the window of `widget`.
bool isAppSheetOpen(const QWidget *widget);

} // namespace braskfin
