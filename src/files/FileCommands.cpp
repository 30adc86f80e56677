#include "files/FileCommands.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include "app/AppTexts.h"
#include "app/MainWindow.h"
#include "app/MessageDialog.h"
#include "editing/CodeGrid.h"
#include "files/SettingsFile.h"
#include "model/SettingsPanel.h"

namespace qel {

const QString FileCommands::SettingsFilter = QStringLiteral("QEL Settings File (*.qel *.QEL)");
const QString FileCommands::ExportFilter = QStringLiteral("TR7 User Import File (*.csv *.CSV)");

namespace {

class DeviceSink : public ByteSink {
public:
    explicit DeviceSink(QIODevice &device) : device_(device) {}
    std::size_t Write(std::string_view bytes) override
    {
        const qint64 n = device_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }

private:
    QIODevice &device_;
};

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
}

void FileCommands::SetFileNameChooser(FileNameChooser chooser)
{
    chooser_ = std::move(chooser);
}

void FileCommands::LoadSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const FileDialogRequest request{FileDialogRequest::Open, QStringLiteral("SettingsOpenDialog"),
                                    SettingsFilter, QString()};
    const QString path = chooser_ ? chooser_(request) : QtFileDialog(&main_, request);
    if (!path.isEmpty())
        LoadSettingsFromFile(path);
}

void FileCommands::SaveSettingsMenuItemClick()
{
    if (!main_.IsIdle())
        return;
    const QString path = ChooseSaveTarget(SettingsFilter, SettingsFileExtension.data(), settingsFileName_);
    if (path.isEmpty())
        return;
    const DecoderSettings settings = main_.Settings->Read();
    WriteFile(
        path, [&](ByteSink &sink) { return WriteSettingsFile(sink, settings, main_.Users); },
        QStringLiteral("Error writing to settings file"));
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

void FileCommands::WriteFile(const QString &path, const std::function<bool(ByteSink &)> &writer,
                             const QString &writeError)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ShowError(QStringLiteral("Error opening file for writing"));
        return;
    }
    DeviceSink sink(file);
    if (!writer(sink)) {
        file.cancelWriting();
        file.commit(); // drops the temporary file
        ShowError(writeError);
        return;
    }
    // Buffered bytes reach the disk here, so a full disk may show up only now.
    if (!file.commit())
        ShowError(writeError);
}

void FileCommands::LoadSettingsFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageDialog(AppTitle, QStringLiteral("Error opening file '%1' for reading").arg(path),
                          QStringLiteral("OK"), IconError, 1);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    SettingsModel model;
    model.Settings = main_.Settings->Read();
    model.Users = main_.Users;
    model.EgressEntryCount = ComboCount(main_, "OP1Egress", IsSeries3Mode(model.Settings) ? 4 : 2);
    model.DefaultCodeModeEntryCount =
        ComboCount(main_, "DefaultCodeMode", IsSeries3Mode(model.Settings) && IsTwoDoor(model.Settings) ? 8 : 2);

    // The window runs the type rule wherever the file sets the type or series, on the values
    // it holds at that moment, so its lists and enabling end up as the file left them.
    ReadSettingsFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), model,
                     [this](const SettingsModel &at) {
                         main_.Settings->Write(at.Settings);
                         main_.Settings->DecoderTypeSeriesChange(main_.DecoderType);
                     });
    main_.Settings->Write(model.Settings);
    main_.Users = model.Users;
    main_.Grid->CodesScrollBarChange();
}

} // namespace qel
