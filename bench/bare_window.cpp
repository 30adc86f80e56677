// The baseline of the start-up figure: an empty Qt window, shown and reported the same way
// as the program's own.
#include <QApplication>
#include <QWidget>

#include "app/ShownProbe.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    qel::ReportWhenShown(window);
    window.show();
    return app.exec();
}
