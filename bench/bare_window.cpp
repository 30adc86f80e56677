// The baseline of the start-up figure: an empty Qt window, shown and reported the same way
// as the program's own. With --label it shows one word, which puts a floor under any window
// with text: the fonts are found and the first glyphs drawn.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "app/ShownProbe.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    if (app.arguments().contains(QStringLiteral("--label")))
        (new QLabel(QStringLiteral("Get"), &window))->move(8, 8);
    qel::ReportWhenShown(window);
    window.show();
    return app.exec();
}
