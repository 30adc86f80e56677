#pragma once
// For start-up measurements: with RUXS4_QEL_REPORT_SHOWN set in the environment, the program
// prints "shown" on standard output once its window has painted for the first time, and
// quits. Without the variable nothing is installed.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace qel {

inline void ReportWhenShown(QWidget &window)
{
    if (!qEnvironmentVariableIsSet("RUXS4_QEL_REPORT_SHOWN"))
        return;
    class Probe : public QObject {
    public:
        explicit Probe(QWidget &w) : QObject(&w), window_(w) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (!reported_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
                auto *w = static_cast<QWidget *>(watched);
                if (w == &window_ || window_.isAncestorOf(w)) {
                    reported_ = true;
                    // Queued: the first paint finishes before the line goes out.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [] {
                            std::fputs("shown\n", stdout);
                            std::fflush(stdout);
                            QCoreApplication::quit();
                        },
                        Qt::QueuedConnection);
                }
            }
            return false;
        }

    private:
        QWidget &window_;
        bool reported_ = false;
    };
    QCoreApplication::instance()->installEventFilter(new Probe(window));
}

} // namespace qel
