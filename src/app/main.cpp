#include <exception>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/ShownProbe.h"
#include "comm/PortScanner.h"

int main(int argc, char **argv)
{
    qel::Application app(argc, argv);
    try {
        QStringList args = app.arguments();
        args.removeFirst();
        // "--port PATH" offers one more port beside the modules found (a simulator's pty).
        args = qel::SystemPortScanner::TakePortOptions(args);
        qel::MainWindow window(args);
        qel::ReportWhenShown(window);
        window.show();
        return app.exec() == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        // An exception that escapes start-up ends the program after the same report.
        qel::Application::ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qel::Application::ShowException(QString());
    }
    return 1;
}
