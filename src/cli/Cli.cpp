#include "cli/Cli.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comm/Identify.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qel::cli {

int Fail(const char *verb, int status, const QString &text)
{
    std::fprintf(stderr, "qelctl %s: %s\n", verb, text.toLocal8Bit().constData());
    return status;
}

int UsageError(const char *verb, const QString &text)
{
    std::fprintf(stderr, "qelctl %s: %s\nTry 'qelctl %s --help' for its options.\n", verb,
                 text.toLocal8Bit().constData(), verb);
    return ExitUsage;
}

bool TakePositional(const char *verb, const QCommandLineParser &parser, int min, int max,
                    const QStringList &missingNames, QStringList &out)
{
    out = parser.positionalArguments();
    if (out.size() > max) {
        UsageError(verb, QStringLiteral("unexpected argument '%1'").arg(out.at(max)));
        return false;
    }
    if (out.size() < min) {
        const QString name = out.size() < missingNames.size() ? missingNames.at(out.size())
                                                               : QStringLiteral("argument");
        UsageError(verb, QStringLiteral("%1 missing").arg(name));
        return false;
    }
    return true;
}

int LinkExit(LinkResult result)
{
    return result == LinkCancelled ? int(ExitCancelled) : static_cast<int>(result);
}

FileParts PartsOfSettingsFile(const QByteArray &bytes)
{
    QSet<QByteArray> settingNames{"ManagementCode"};
    for (const NamedSetting &f : NamedSettings(DecoderSettings{}))
        settingNames.insert(QByteArray(f.Name.data(), qsizetype(f.Name.size())));
    FileParts parts;
    for (const QByteArray &line : QByteArray(bytes).replace('\r', '\n').split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray name = line.left(eq).trimmed();
        if (settingNames.contains(name))
            parts.Settings = true;
        else if (name.startsWith("User") && name.size() > 4 && std::isdigit(static_cast<unsigned char>(name[4])))
            parts.Users = true;
    }
    return parts;
}

QString DecoderName(const DecoderModel &model)
{
    QString name = QStringLiteral("%1 series %2")
                       .arg(model.Settings.DecoderType ? QStringLiteral("QEL2") : QStringLiteral("QEL1"))
                       .arg(model.Settings.DecoderSeries + 1);
    QString revision = QString::fromStdString(model.Revision);
    revision.remove(QLatin1Char('\''));
    if (!revision.isEmpty())
        name += QStringLiteral(" revision ") + revision;
    return name;
}

int TypeOption(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("type")))
        return -1;
    const QString v = parser.value(QStringLiteral("type"));
    if (v.compare(QLatin1String("QEL1"), Qt::CaseInsensitive) == 0)
        return 0;
    if (v.compare(QLatin1String("QEL2"), Qt::CaseInsensitive) == 0)
        return 1;
    return -2;
}

void DeclareCodeOption(QCommandLineParser &parser, const QString &name, const QString &description)
{
    parser.addOption({name, description, QStringLiteral("MGMT")});
    parser.addOption({name + QStringLiteral("-file"),
                      QStringLiteral("Reads that code from the first line of FILE, out of sight of the process list."),
                      QStringLiteral("FILE")});
}

int ReadCodeOption(const char *verb, const QCommandLineParser &parser, const QString &name, CodeArgument &out)
{
    const QString fileOption = name + QStringLiteral("-file");
    out = {};
    if (parser.isSet(name) && parser.isSet(fileOption))
        return UsageError(verb, QStringLiteral("--%1 and --%2 exclude each other").arg(name, fileOption));
    if (parser.isSet(name)) {
        out.Given = true;
        out.Code = parser.value(name).toStdString();
        return ExitOk;
    }
    if (!parser.isSet(fileOption))
        return ExitOk;
    const QString path = parser.value(fileOption);
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1").arg(path));
    // A code is short: the first line is enough, whatever else the file holds.
    const QByteArray line = file.readLine(256);
    if (line.isEmpty() && file.error() != QFileDevice::NoError)
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    out.Given = true;
    out.FromFile = true;
    out.Code = line.trimmed().toStdString();
    return ExitOk;
}

int ReadSettingsInput(const char *verb, const QString &path, SettingsModel &model, FileParts *parts,
                      std::vector<FileFinding> *findingsOut)
{
    if (QFileInfo(path).isDir())
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1: it is a folder").arg(path));
    // Only a regular file of sensible size: a device or a huge file is refused unread.
    const SettingsFileBytes file = ReadSettingsFileBytes(QFileInfo(path).filesystemFilePath());
    if (!file.Ok)
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1: %2").arg(path, QString::fromStdString(file.Error)));
    std::vector<FileFinding> findings;
    if (!ReadSettingsFile(file.Bytes, model, {}, &findings))
        return Fail(verb, ExitNotSettings, QStringLiteral("%1 is not a settings file").arg(path));
    // What the file holds that could not be used as written, whatever the verb makes of it.
    for (const FileFinding &f : findings)
        Fail(verb, ExitOk, QStringLiteral("%1: %2").arg(path, QString::fromStdString(f.Text)));
    if (findingsOut)
        *findingsOut = std::move(findings);
    if (parts)
        *parts = PartsOfSettingsFile(QByteArray::fromStdString(file.Bytes));
    return ExitOk;
}

QString OutputName(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("-") ? QStringLiteral("standard output") : path;
}

namespace {

int writeStdout(const char *verb, const QByteArray &bytes)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // CR LF and PDF bytes must pass unchanged
#endif
    errno = 0;
    const std::size_t n = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    const bool ok = n == static_cast<std::size_t>(bytes.size()) && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!ok) {
        const int e = errno;
        return Fail(verb, ExitCannotWrite, QStringLiteral("cannot write to standard output%1")
                                               .arg(e ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e))
                                                      : QString()));
    }
    return ExitOk;
}

} // namespace

int WriteOutput(const char *verb, const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || path == QLatin1String("-"))
        return writeStdout(verb, bytes);
    const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const FileWriteOutcome r =
        WriteFileSafely(path, [&](ByteSink &sink) { return sink.Write(all) == all.size(); });
    if (!r.Ok())
        return Fail(verb, ExitCannotWrite, QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(r.Error)));
    return ExitOk;
}

} // namespace qel::cli
