/*
 * Puts a save command in the window's Tools menu and turns finished exchanges into stored log
 * text. Format makes the text from a recording and then wipes the recording; AddFormatted moves
 * that text into Store, and Add does both in one call. Format is static and uses no member, so it
 * can run on another thread, while Store belongs to this object. The menu handler asks for a path,
 * remembers it for the next save and writes the text of Store there.
 */
#include "comm/CommLogCommands.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "app/Version.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"

namespace qel {

namespace {
const QString LogFilter = QStringLiteral("Communication Log (*.txt *.TXT)");
}

CommLogCommands::CommLogCommands(MainWindow &main) : QObject(&main), main_(main)
{
    if (main.ToolsMenu) {
        SaveCommunicationLogMenuItem = new QAction(QStringLiteral("Save Communication &Log…"), main.ToolsMenu);
        // With the other commands, above the first separator (the Send preferences live below it).
        QAction *before = nullptr;
        // The first separator found is the insertion point. In a menu without one, before stays
        // null and insertAction appends the command at the end.
        for (QAction *a : main.ToolsMenu->actions())
            if (a->isSeparator()) {
                before = a;
                break;
            }
        main.ToolsMenu->insertAction(before, SaveCommunicationLogMenuItem);
        SaveCommunicationLogMenuItem->setObjectName(QStringLiteral("SaveCommunicationLogMenuItem"));
        SaveCommunicationLogMenuItem->setStatusTip(
            QStringLiteral("Saves the bytes of the last exchanges with the decoder to a text file for support"));
        connect(SaveCommunicationLogMenuItem, &QAction::triggered, this,
                &CommLogCommands::SaveCommunicationLogMenuItemClick);
    }
}

QString CommLogCommands::Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void CommLogCommands::Add(const QString &started, const std::string &port, const std::string &asked,
                          const std::string &result, CommRecorder &recording, CommStream stream)
{
    AddFormatted(Format(started, port, asked, result, recording, stream));
}

std::string CommLogCommands::Format(const QString &started, const std::string &port, const std::string &asked,
                                    const std::string &result, CommRecorder &recording, CommStream stream)
{
    const std::string version = ProgramVersion();
    // The space belongs to the version, so an empty version gives plain "ruxs4-qel" with no
    // trailing blank.
    const ExchangeHeader header{started.toStdString(), port,
                                "ruxs4-qel" + (version.empty() ? std::string() : " " + version), asked,
                                result};
    std::string text = FormatExchange(header, recording, stream);
    // The wipe has to follow FormatExchange, which still reads the recording. A caller can
    // therefore format a recording only once.
    recording.Wipe();
    return text;
}

void CommLogCommands::AddFormatted(std::string exchangeText) { Store.Add(std::move(exchangeText)); }

void CommLogCommands::SaveCommunicationLogMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const QString suggested = fileName_.isEmpty()
                                  ? QDir::home().filePath(QStringLiteral("qel-communication-log.txt"))
                                  : fileName_;
    QString path;
    if (ChooseFile) {
        path = ChooseFile(suggested);
    } else {
        QFileDialog dialog(&main_);
        dialog.setObjectName(QStringLiteral("CommunicationLogSaveDialog"));
        dialog.setWindowTitle(QStringLiteral("Save Communication Log"));
        dialog.setNameFilter(LogFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The dialog sees the name before ".txt" is added below, so its own overwrite question
        // could be about a different file. The question is asked later, on the final path.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(suggested);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    // "log.TXT" stays as it is, while "log.dat" becomes "log.dat.txt".
    if (!path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        path += QStringLiteral(".txt");
    // Remembered before the overwrite question, so a user who answers No is offered this path
    // again next time.
    fileName_ = path;
    if (QFileInfo::exists(path) &&
        ShowMessageDialog(QStringLiteral("Warning"), QStringLiteral("Overwrite existing file?"),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 1) != 1)
        return;
    const std::string text = Store.FileText();
    // A short write makes the callback return false, which ends in the error message like other
    // failures to write.
    if (!WriteFileSafely(path, [&](ByteSink &sink) { return sink.Write(text) == text.size(); }).Ok()) {
        ShowMessageDialog(QStringLiteral("Error"), QStringLiteral("Error writing to file"), QStringLiteral("OK"),
                          IconError, 1);
    }
}

} // namespace qel
