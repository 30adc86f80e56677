#pragma once
// Fits the main window to the work area of its screen (see WindowFit.h): nothing changes
// where it fits; on a smaller screen the fixed layout scrolls inside a window that fits.
class QMainWindow;
class QWidget;

namespace qel {

// panel: the window's central widget, the fixed-size layout. designX/designY: the place the
// window was drawn to open at.
void FitToWorkArea(QMainWindow &window, QWidget *panel, int designX, int designY);

} // namespace qel
