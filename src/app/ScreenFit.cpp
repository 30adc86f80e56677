#include "app/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>

#include "app/WindowFit.h"

namespace qel {

void FitToWorkArea(QMainWindow &window, QWidget *panel, int designX, int designY)
{
    // The layout fixes the window's size now, so that the size measured is the one shown.
    window.layout()->activate();
    QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.move(designX, designY);
        return;
    }
    const QRect work = screen->availableGeometry();
    // The window manager frames the window only once it is shown; allow a usual title bar
    // and border, so that the whole frame fits.
    const QSize frame(8, 34);
    const QSize client = window.sizeHint();
    const WindowPlacement p = PlaceWindow(designX, designY, client.width() + frame.width(),
                                          client.height() + frame.height(),
                                          {work.x(), work.y(), work.width(), work.height()});
    if (p.Scroll) {
        // Every control stays where it was drawn and is reached by scrolling; the keyboard's
        // focus scrolls its control into view.
        auto *area = new QScrollArea(&window);
        area->setObjectName(QStringLiteral("FormScrollArea"));
        area->setFrameShape(QFrame::NoFrame);
        window.takeCentralWidget();
        area->setWidget(panel);
        window.setCentralWidget(area);
        window.layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        window.setFixedSize(p.Width - frame.width(), p.Height - frame.height());
    }
    window.move(p.X, p.Y);
}

} // namespace qel
