#pragma once
// The window's communication log: the last exchanges (Get, Send, Bulk Add, compare), kept in
// memory with every code masked, and Tools > Save Communication Log… to hand them to support.
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "comm/CommLog.h"

class QAction;

namespace qel {

class MainWindow;

class CommLogCommands : public QObject {
    Q_OBJECT
public:
    explicit CommLogCommands(MainWindow &main);

    QAction *SaveCommunicationLogMenuItem = nullptr;
    CommLogStore Store;

    // Adds one finished exchange; the recording's raw bytes are wiped afterwards.
    void Add(const QString &started, const std::string &port, const std::string &asked,
             const std::string &result, CommRecorder &recording, CommStream stream);
    // The same in two halves: the text made (masked, the raw bytes wiped) on the exchange's
    // own thread, then kept here on the window's.
    static std::string Format(const QString &started, const std::string &port, const std::string &asked,
                              const std::string &result, CommRecorder &recording, CommStream stream);
    void AddFormatted(std::string exchangeText);
    // The local date and time an exchange starts, as its header shows it.
    static QString Now();

    void SaveCommunicationLogMenuItemClick();
    // Picks the file to save to; the file dialog unless a test sets another.
    std::function<QString(const QString &suggested)> ChooseFile;

private:
    MainWindow &main_;
    QString fileName_;
};

} // namespace qel
