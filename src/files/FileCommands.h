#pragma once
// File menu commands: load and save settings files, export users.
#include <QObject>
#include <QString>
#include <functional>

namespace qel {

class ByteSink;
class ImportDialog;
class MainWindow;
struct DecoderSettings;

// What a file dialog is asked for.
struct FileDialogRequest {
    enum Kind { Open, Save };
    Kind kind = Open;
    QString objectName; // "SettingsOpenDialog" or "SettingsSaveDialog"
    QString filter;
    QString fileName;   // the initial file name
};

// Shows a file dialog; returns the chosen path, or an empty text when cancelled.
using FileNameChooser = std::function<QString(const FileDialogRequest &)>;

struct SettingsModel;
// The window's state as a settings file or the report sees it: the settings record, the
// users and the sizes of the two lists the type rule reloads.
SettingsModel ModelOfWindow(MainWindow &main);

class FileCommands : public QObject {
    Q_OBJECT
public:
    explicit FileCommands(MainWindow &main);

    void LoadSettingsMenuItemClick();
    // True when the file was written.
    bool SaveSettingsMenuItemClick();
    void ExportUsersMenuItemClick();
    // Asks for a CSV file, shows what each row would do, and on OK applies the rows without
    // problems as one step that Undo takes back.
    void ImportUsersMenuItemClick();
    // Reads a settings file into the window; reports its own failures.
    void LoadSettingsFromFile(const QString &path);
    // Shows a whole state in the window: the type rule runs as it must have run for the
    // state's lists and user count, then every control, the users and the grid follow.
    // Load, Undo and Redo all show their states through this.
    void ApplyModel(const SettingsModel &model);

    // The dialogs go through this; tests put their own in. An empty chooser restores Qt's.
    void SetFileNameChooser(FileNameChooser chooser);
    // The import preview is shown through this (true: OK); tests put their own in. Empty: exec.
    void SetImportConfirm(std::function<bool(ImportDialog &)> confirm) { importConfirm_ = std::move(confirm); }

    // The names last chosen in the save dialog for each kind of file, for this run only.
    QString SettingsFileName() const { return settingsFileName_; }
    QString ExportFileName() const { return exportFileName_; }

    static const QString SettingsFilter;
    static const QString ExportFilter;
    static const QString ImportFilter;

private:
    // The save dialog, the extension rule and the overwrite question; empty when the user
    // backed out. remembered is updated as the dialog leaves it.
    QString ChooseSaveTarget(const QString &filter, const char *extension, QString &remembered);
    // Writes safely (see WriteFileSafely) and reports a failure with writeError.
    bool WriteFile(const QString &path, const std::function<bool(ByteSink &)> &writer,
                   const QString &writeError);

    // Puts a settings record into the window's controls without running the type rule.
    void ShowInControls(const DecoderSettings &settings);

    MainWindow &main_;
    FileNameChooser chooser_;
    std::function<bool(ImportDialog &)> importConfirm_;
    QString settingsFileName_;
    QString exportFileName_;
};

} // namespace qel
