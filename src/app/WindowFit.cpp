/*
 * Places a window on a work area by cutting its outer size to the area first, then clamping each
 * axis separately.
 */
#include "app/WindowFit.h"

#include <algorithm>

namespace qel {

namespace {

int within(int design, int size, int start, int room)
{
    // The start bound wins. Design 900, size 300, start 0, room 1000 gives 700.
    return std::max(start, std::min(design, start + room - size));
}

} // namespace

WindowPlacement PlaceWindow(int designX, int designY, int outerWidth, int outerHeight, const FitArea &workArea)
{
    WindowPlacement p;
    p.Scroll = outerWidth > workArea.Width || outerHeight > workArea.Height;
    p.Width = std::min(outerWidth, workArea.Width);
    p.Height = std::min(outerHeight, workArea.Height);
    p.X = within(designX, p.Width, workArea.X, workArea.Width);
    p.Y = within(designY, p.Height, workArea.Y, workArea.Height);
    return p;
}

} // namespace qel
