#pragma once
#include <QApplication>

namespace qel {

// Reports an exception that escapes an event handler in an error box and carries on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The framework's error box: the exception's message under the program's title.
    static void ShowException(const QString &message);
    // The program's icon in every size it is drawn at.
    static QIcon ProgramIcon();
};

} // namespace qel
