#include "files/FileCommands.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/CodeGrid.h"
#include "editing/EditHistory.h"
#include "editing/UndoCommands.h"
#include "files/FileWriter.h"
#include "files/ImportDialog.h"
#include "files/UserImport.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"

namespace qel {

const QString FileCommands::SettingsFilter = QStringLiteral("QEL Settings File (*.qel *.QEL)");
const QString FileCommands::ExportFilter = QStringLiteral("TR7 User Import File (*.csv *.CSV)");
const QString FileCommands::ImportFilter = QStringLiteral("Users as CSV (*.csv *.CSV *.txt)");

namespace {

QString QtFileDialog(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent);
    dialog.setObjectName(request.objectName);
    dialog.setNameFilter(request.filter);
    if (request.kind == FileDialogRequest::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The program asks its own overwrite question, after the extension rule.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void ShowError(const QString &text)
{
    ShowMessageDialog(QStringLiteral("Error"), text, QStringLiteral("OK"), IconError, 1);
}

int ComboCount(MainWindow &main, const char *name, int fallback)
{
    const auto *combo = main.findChild<QComboBox *>(QLatin1String(name));
    return combo && combo->count() > 0 ? combo->count() : fallback;
}

} // namespace

FileCommands::FileCommands(MainWindow &main) : QObject(&main), main_(main)
{
    connect(main.LoadSettingsMenuItem, &QAction::triggered, this, &FileCommands::LoadSettingsMenuItemClick);
    connect(main.SaveSettingsMenuItem, &QAction::triggered, this, &FileCommands::SaveSettingsMenuItemClick);
    connect(main.ExportUsersMenuItem, &QAction::triggered, this, &FileCommands::ExportUsersMenuItemClick);
    connect(main.ImportUsersMenuItem, &QAction::triggered, this, &FileCommands::ImportUsersMenuItemClick);
}

void FileCommands::SetFileNameChooser(FileNameChooser chooser)
{
    chooser_ = std::move(chooser);
}

void FileCommands::LoadSettingsMenuItemClick()
{
    if (!main_.IsIdle() || (main_.Undo && !main_.Undo->MayReplaceChanges()))
        return;
    const FileDialogRequest request{FileDialogRequest::Open, QStringLiteral("SettingsOpenDialog"),
                                    SettingsFilter, QString()};
    const QString path = chooser_ ? chooser_(request) : QtFileDialog(&main_, request);
    if (!path.isEmpty())
        LoadSettingsFromFile(path);
}

bool FileCommands::SaveSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return false;
    const QString path = ChooseSaveTarget(SettingsFilter, SettingsFileExtension.data(), settingsFileName_);
    if (path.isEmpty())
        return false;
    const DecoderSettings settings = main_.Settings->Read();
    const bool written = WriteFile(
        path, [&](ByteSink &sink) { return WriteSettingsFile(sink, settings, main_.Users); },
        QStringLiteral("Error writing to settings file"));
    if (written && main_.Undo)
        main_.Undo->Saved();
    return written;
}

void FileCommands::ExportUsersMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const QString path = ChooseSaveTarget(ExportFilter, UserExportExtension.data(), exportFileName_);
    if (path.isEmpty())
        return;
    WriteFile(
        path, [&](ByteSink &sink) { return WriteUserExport(sink, main_.Users); },
        QStringLiteral("Error writing to file"));
}

void FileCommands::ImportUsersMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const FileDialogRequest request{FileDialogRequest::Open, QStringLiteral("ImportOpenDialog"), ImportFilter,
                                    QString()};
    const QString path = chooser_ ? chooser_(request) : QtFileDialog(&main_, request);
    if (path.isEmpty())
        return;
    // The same limits as a settings file: a regular file of sensible size.
    const SettingsFileBytes file = ReadSettingsFileBytes(QFileInfo(path).filesystemFilePath());
    if (!file.Ok) {
        ShowMessageDialog(AppTitle, QStringLiteral("Error opening file '%1' for reading").arg(path),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }
    const std::string managementCode = main_.ManagementCode->text().toStdString();
    ImportDialog dialog(&main_, QFileInfo(path).fileName(), file.Bytes, main_.Users, managementCode);
    if (!dialog.Plan().Error.empty()) {
        ShowError(QString::fromStdString(dialog.Plan().Error));
        return;
    }
    const bool ok = importConfirm_ ? importConfirm_(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok || !dialog.Plan().Error.empty())
        return;
    UndoCommands::Step step(main_.Undo, QStringLiteral("Import Users"));
    SettingsModel model = ModelOfWindow(main_);
    const int active = model.Users.ActiveUserCount;
    model.Users = dialog.Plan().Result;
    model.Users.ActiveUserCount = active;
    ApplyModel(model);
}

QString FileCommands::ChooseSaveTarget(const QString &filter, const char *extension, QString &remembered)
{
    const FileDialogRequest request{FileDialogRequest::Save, QStringLiteral("SettingsSaveDialog"), filter,
                                    remembered};
    const QString chosen = chooser_ ? chooser_(request) : QtFileDialog(&main_, request);
    if (chosen.isEmpty())
        return {};
    const QString path = QString::fromStdString(WithExtension(chosen.toStdString(), extension));
    // Remembered whatever happens next: refused overwrite and failed writes included.
    remembered = path;
    if (QFileInfo::exists(path) &&
        ShowMessageDialog(QStringLiteral("Warning"), QStringLiteral("Overwrite existing file?"),
                          QStringLiteral("Yes\r\nNo"), IconQuestion, 1) != 1)
        return {};
    return path;
}

bool FileCommands::WriteFile(const QString &path, const std::function<bool(ByteSink &)> &writer,
                             const QString &writeError)
{
    switch (WriteFileSafely(path, writer).Result) {
    case FileWriteResult::Written: return true;
    case FileWriteResult::NotOpened: ShowError(QStringLiteral("Error opening file for writing")); break;
    case FileWriteResult::WriteFailed: ShowError(writeError); break;
    }
    return false;
}

SettingsModel ModelOfWindow(MainWindow &main)
{
    SettingsModel model;
    model.Settings = main.Settings->Read();
    model.Users = main.Users;
    model.EgressEntryCount = ComboCount(main, "OP1Egress", IsSeries3Mode(model.Settings) ? 4 : 2);
    model.DefaultCodeModeEntryCount =
        ComboCount(main, "DefaultCodeMode", IsSeries3Mode(model.Settings) && IsTwoDoor(model.Settings) ? 8 : 2);
    return model;
}

void FileCommands::LoadSettingsFromFile(const QString &path)
{
    // Only a regular file of sensible size: a device or a huge file is refused like a
    // missing one, before anything is read into memory.
    const SettingsFileBytes file = ReadSettingsFileBytes(QFileInfo(path).filesystemFilePath());
    if (!file.Ok) {
        ShowMessageDialog(AppTitle, QStringLiteral("Error opening file '%1' for reading").arg(path),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }

    // One step, and afterwards nothing unsaved: the window holds what the file holds.
    UndoCommands::Step step(main_.Undo, QStringLiteral("Load ") + QFileInfo(path).fileName(), false);
    SettingsModel model = ModelOfWindow(main_);
    // The reader keeps the lists and user count its type-rule runs leave, as the window's
    // own runs would; the window is then brought to exactly that state.
    std::vector<FileFinding> findings;
    ReadSettingsFile(file.Bytes, model, {}, &findings);
    ApplyModel(model);
    step.MarkClean();
    // Loaded as far as it could be; one word on what was not, before anyone sends it.
    if (!findings.empty())
        ShowMessageDialog(QStringLiteral("Warning"), QString::fromStdString(FindingsText(path.toStdString(), findings)),
                          QStringLiteral("OK"), IconWarning, 1);
}

void FileCommands::ApplyModel(const SettingsModel &model)
{
    for (const TypeRuleRun &run : TypeRuleRunsFor(model)) {
        main_.DecoderType->setCurrentIndex(run.DecoderType);
        main_.DecoderSeries->setCurrentIndex(run.DecoderSeries);
        main_.Settings->Series2Compatibility->setCurrentIndex(run.Series2Compatibility);
        main_.Settings->DecoderTypeSeriesChange(main_.DecoderType);
    }
    ShowInControls(model.Settings);
    // The user count is the one the window's own rule set; it matches the model's.
    const int activeUsers = main_.Users.ActiveUserCount;
    main_.Users = model.Users;
    main_.Users.ActiveUserCount = activeUsers;
    main_.Grid->CodesScrollBarChange();
}

void FileCommands::ShowInControls(const DecoderSettings &s)
{
    // Controls are set by name, as the file names them, and only where the value differs:
    // a selection set from code runs no change rule (the type rule runs only where the file
    // sets the type), a time field's text runs its own clamping rule, and the management
    // code's text its change rule.
    main_.DecoderType->setCurrentIndex(s.DecoderType);
    main_.DecoderSeries->setCurrentIndex(s.DecoderSeries);
    const std::vector<NamedSetting> shown = NamedSettings(main_.Settings->Read());
    const std::vector<NamedSetting> wanted = NamedSettings(s);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const NamedSetting &f = wanted[i];
        const QString name = QString::fromLatin1(f.Name.data(), static_cast<qsizetype>(f.Name.size()));
        if (f.IsTime) {
            auto *edit = main_.findChild<QLineEdit *>(name);
            if (edit && f.Value != shown[i].Value)
                edit->setText(QString::number(f.Value));
        } else if (auto *combo = main_.findChild<QComboBox *>(name)) {
            combo->setCurrentIndex(f.Value >= 0 && f.Value < combo->count() ? f.Value : -1);
        }
    }
    const QString code = QString::fromLatin1(s.ManagementCode);
    if (main_.ManagementCode->text() != code)
        main_.ManagementCode->setText(code);
}

} // namespace qel
