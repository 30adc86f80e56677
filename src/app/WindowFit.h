#pragma once
// Where the main window goes on a screen: at its design place when it fits there, moved into
// the work area when it fits only elsewhere, and shrunk to the work area (its fixed layout
// then scrolls) when the work area is smaller than the window.

namespace qel {

struct FitArea {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct WindowPlacement {
    int X = 0, Y = 0;        // the window's top-left corner (its frame's)
    bool Scroll = false;     // the layout goes into a scroll area
    int Width = 0, Height = 0; // the outer size: the window's own, or the work area's when Scroll
};

// outerWidth/outerHeight: the window with its frame; designX/designY: where it was drawn to open.
WindowPlacement PlaceWindow(int designX, int designY, int outerWidth, int outerHeight, const FitArea &workArea);

} // namespace qel
