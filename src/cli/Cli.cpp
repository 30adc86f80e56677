/*
 * Carries what the command verbs share: messages on standard error, argument checks, input, output
 * and stopping on a signal. The input, output and code helpers print their own reason on failure
 * and return an exit status, so a verb only has to pass it up. Settings are read whole by
 * ReadWholeInput before ReadSettingsInput parses them; results leave through WriteOutput or
 * WriteJson, which use WriteStdout for standard output. Two states are process-wide: the
 * verbosity, and the stop flag that StopOnSignals arms and the wrapping classes test before they
 * read, write or ask.
 */
#include "cli/Cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "comm/Identify.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace qel::cli {

// The status is handed back untouched so that a caller can report and leave in one return
// statement. Note and Detail borrow the format with ExitOk and drop the result.
int Fail(const char *verb, int status, const QString &text)
{
    if (verb && *verb)
        std::fprintf(stderr, "qelctl %s: %s\n", verb, text.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "qelctl: %s\n", text.toLocal8Bit().constData());
    return status;
}

// Returned by reference: the caller that parses the options assigns through it, and Note and
// Detail see the change at once.
Verbosity &CurrentVerbosity()
{
    static Verbosity v = Verbosity::Normal;
    return v;
}

void Note(const char *verb, const QString &text)
{
    if (CurrentVerbosity() != Verbosity::Quiet)
        Fail(verb, ExitOk, text);
}

void Detail(const char *verb, const QString &text)
{
    if (CurrentVerbosity() == Verbosity::Verbose)
        Fail(verb, ExitOk, text);
}

QString Shown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Works on UTF-16 units; surrogates lie above 0x9F, so characters outside the basic plane
        // pass through whole. An escape character (0x1B) comes out as \x1B: only the digits are
        // upper-cased, not the x.
        const char16_t u = c.unicode();
        // C0, DEL and C1: the last take effect on terminals that read 8-bit controls.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString Plural(qsizetype n, const char *one, const char *many)
{
    // Zero takes the plural form: "0 users".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Unlike Fail, this needs a real verb: it is printed twice, unchecked.
int UsageError(const char *verb, const QString &text)
{
    std::fprintf(stderr, "qelctl %s: %s\nTry 'qelctl %s --help' for its options.\n", verb,
                 text.toLocal8Bit().constData(), verb);
    return ExitUsage;
}

bool TakePositional(const char *verb, const QCommandLineParser &parser, int min, int max,
                    const QStringList &missingNames, QStringList &out)
{
    // Filled before the checks, so out holds the arguments even when false is returned.
    out = parser.positionalArguments();
    if (out.size() > max) {
        // Positions count from 0, so the entry at max is the first surplus one.
        UsageError(verb, QStringLiteral("unexpected argument '%1'").arg(out.at(max)));
        return false;
    }
    if (out.size() < min) {
        // The number given is also the index of the first one missing: with one of two present,
        // entry 1 names the second. A list that is too short falls back to "argument".
        const QString name = out.size() < missingNames.size() ? missingNames.at(out.size())
                                                               : QStringLiteral("argument");
        UsageError(verb, QStringLiteral("%1 missing").arg(name));
        return false;
    }
    return true;
}

int LinkExit(LinkResult result)
{
    // Other results keep their number, so renumbering LinkResult would change the exit statuses
    // that scripts see.
    return result == LinkCancelled ? int(ExitCancelled) : static_cast<int>(result);
}

// Looks only at the names before "=", never at the values, so a line counts even when its value is
// unusable.
FileParts PartsOfSettingsFile(const QByteArray &bytes)
{
    QSet<QByteArray> settingNames{"ManagementCode"};
    // Only the names matter here, so default settings will do. ManagementCode is added by hand to
    // the names taken from this list.
    for (const NamedSetting &f : NamedSettings(DecoderSettings{}))
        settingNames.insert(QByteArray(f.Name.data(), qsizetype(f.Name.size())));
    FileParts parts;
    // Turning CR into LF splits all three line-end styles; the empty pieces that CR LF leaves have
    // no "=" and are skipped. The copy is needed because replace works in place.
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

// The revision key is present even when empty, whereas DecoderName leaves the word out.
QJsonObject DecoderJson(const DecoderModel &model)
{
    QString revision = QString::fromStdString(model.Revision);
    revision.remove(QLatin1Char('\''));
    return QJsonObject{{QStringLiteral("name"), DecoderName(model)},
                       {QStringLiteral("type"), model.Settings.DecoderType ? QStringLiteral("QEL2") : QStringLiteral("QEL1")},
                       {QStringLiteral("series"), model.Settings.DecoderSeries + 1},
                       {QStringLiteral("revision"), revision}};
}

void DeclareJson(QCommandLineParser &parser, const QString &description)
{
    parser.addOption({QStringLiteral("json"), description});
}

int TypeOption(const QCommandLineParser &parser)
{
    // Without this test an absent option would yield an empty value and be taken for a wrong one
    // (-2).
    if (!parser.isSet(QStringLiteral("type")))
        return -1;
    const QString v = parser.value(QStringLiteral("type"));
    if (v.compare(QLatin1String("QEL1"), Qt::CaseInsensitive) == 0)
        return 0;
    if (v.compare(QLatin1String("QEL2"), Qt::CaseInsensitive) == 0)
        return 1;
    return -2;
}

// ReadCodeOption builds the same "-file" name again, so the two suffixes must stay equal.
void DeclareCodeOption(QCommandLineParser &parser, const QString &name, const QString &description)
{
    parser.addOption({name, description, QStringLiteral("MGMT")});
    parser.addOption({name + QStringLiteral("-file"),
                      QStringLiteral("Reads that code from the first line of FILE, out of sight of the process list."),
                      QStringLiteral("FILE")});
}

namespace {
// Only the wording of the refusal; the check itself is IsValidCode, and the two must be kept in
// step.
constexpr const char *CodeRuleText = "3 to 9 of 0-9, * and #, not beginning with * or #";
}

int ReadCodeOption(const char *verb, const QCommandLineParser &parser, const QString &name, CodeUse use,
                   CodeArgument &out)
{
    const QString fileOption = name + QStringLiteral("-file");
    // Cleared first, so ExitOk with Given still false means that neither option was set.
    out = {};
    if (parser.isSet(name) && parser.isSet(fileOption))
        return UsageError(verb, QStringLiteral("--%1 and --%2 exclude each other").arg(name, fileOption));
    const auto keepsTheRule = [use](const std::string &code) {
        // An empty login code is left to IsValidCode; for a stored code emptiness is refused
        // before it is asked.
        return use == CodeUse::Login ? IsValidCode(code) : !code.empty() && IsValidCode(code);
    };
    if (parser.isSet(name)) {
        out.Given = true;
        out.Code = parser.value(name).toStdString();
        if (!keepsTheRule(out.Code))
            return UsageError(verb, QStringLiteral("--%1 is not a valid management code (%2)").arg(name, QLatin1String(CodeRuleText)));
        return ExitOk;
    }
    if (!parser.isSet(fileOption))
        return ExitOk;
    const QString path = parser.value(fileOption);
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1").arg(Shown(path)));
    // A code is short: the first line is enough, whatever else the file holds.
    const QByteArray line = file.readLine(256);
    // An empty line alone is no read failure: an empty file gives an empty code, which the rule
    // below then judges.
    if (line.isEmpty() && file.error() != QFileDevice::NoError)
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1: %2").arg(Shown(path), file.errorString()));
    out.Given = true;
    out.FromFile = true;
    // Trimming drops the line end and surrounding blanks; a code given directly on the command
    // line is checked exactly as typed.
    out.Code = line.trimmed().toStdString();
    if (!keepsTheRule(out.Code))
        return UsageError(verb, QStringLiteral("%1 holds no valid code (%2)").arg(Shown(path), QLatin1String(CodeRuleText)));
    return ExitOk;
}

// The findings are collected even when the caller wants none, because they are printed here
// through Fail, which --quiet does not silence. They do not change the status. parts and
// findingsOut are written only on success.
int ReadSettingsInput(const char *verb, const QString &path, SettingsModel &model, FileParts *parts,
                      std::vector<FileFinding> *findingsOut)
{
    std::string bytes;
    if (const int status = ReadWholeInput(verb, path, bytes); status != ExitOk)
        return status;
    std::vector<FileFinding> findings;
    if (!ReadSettingsFile(bytes, model, {}, &findings))
        return Fail(verb, ExitNotSettings, QStringLiteral("%1 is not a settings file").arg(InputName(path)));
    Detail(verb, QStringLiteral("read %1: %2").arg(InputName(path), Plural(qsizetype(bytes.size()), "byte", "bytes")));
    // What the file holds that could not be used as written, whatever the verb makes of it.
    for (const FileFinding &f : findings)
        Fail(verb, ExitOk, QStringLiteral("%1: %2").arg(InputName(path), Shown(QString::fromStdString(f.Text))));
    // Moved only after the loop above has printed them; findings is not to be used past this
    // point.
    if (findingsOut)
        *findingsOut = std::move(findings);
    if (parts)
        *parts = PartsOfSettingsFile(QByteArray::fromStdString(bytes));
    return ExitOk;
}

QString OutputName(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("-") ? QStringLiteral("standard output") : Shown(path);
}

// Unlike an output, an empty input path does not mean the standard stream; it is treated as a file
// name.
QString InputName(const QString &path)
{
    return path == QLatin1String("-") ? QStringLiteral("standard input") : Shown(path);
}

int ReadWholeInput(const char *verb, const QString &path, std::string &bytes)
{
    bytes.clear();
    // Every failure after this point goes through here, so the caller never gets part of an input.
    const auto refuse = [&](const QString &why) {
        bytes.clear();
        return Fail(verb, ExitCannotRead, QStringLiteral("cannot read %1: %2").arg(InputName(path), why));
    };
    std::FILE *in = nullptr;
    std::ifstream file;
    if (path == QLatin1String("-")) {
#ifdef _WIN32
        // Text mode would change CR LF and stop at a Ctrl-Z byte.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        in = stdin;
    } else {
        const std::filesystem::path name = QFileInfo(path).filesystemFilePath();
        std::error_code ec;
        // Follows symbolic links, so a link to a regular file is judged by its target.
        const auto status = std::filesystem::status(name, ec);
        if (ec)
            return refuse(QString::fromLocal8Bit(ec.message().c_str()));
        if (std::filesystem::is_directory(status))
            return refuse(QStringLiteral("it is a folder"));
        // A pipe ends when its writer is done; a device may never end, so it is not read.
        if (!std::filesystem::is_regular_file(status) && status.type() != std::filesystem::file_type::fifo)
            return refuse(QStringLiteral("not a file or a pipe"));
        file.open(name, std::ios::binary);
        if (!file)
            return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Read in pieces up to one byte past the limit: a pipe gives no size, and a file's size
    // may change meanwhile.
    std::vector<char> piece(64 * 1024);
    // Each piece is appended before the size test, so at most one piece beyond the limit is held,
    // and an input of exactly MaxSettingsFileSize passes.
    for (;;) {
        std::size_t n = 0;
        if (in) {
            n = std::fread(piece.data(), 1, piece.size(), in);
            // The error flag stays set, so an error that came after some bytes is still caught
            // when a later read returns none.
            if (n == 0 && std::ferror(in))
                return refuse(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            file.read(piece.data(), std::streamsize(piece.size()));
            n = static_cast<std::size_t>(file.gcount());
            // A short last piece sets the stream's fail bit as well as its end bit, so only bad()
            // marks a real error. The next read then yields 0 and ends the loop.
            if (n == 0 && file.bad())
                return refuse(QStringLiteral("read error"));
        }
        if (n == 0)
            break;
        bytes.append(piece.data(), n);
        if (bytes.size() > MaxSettingsFileSize)
            return refuse(QStringLiteral("larger than 16 MiB"));
    }
    return ExitOk;
}

int CheckOutputWritable(const char *verb, const QString &path)
{
    if (path.isEmpty() || path == QLatin1String("-"))
        return ExitOk;
    const QFileInfo info(path);
    const auto refuse = [&](const QString &why) {
        return Fail(verb, ExitCannotWrite, QStringLiteral("cannot write %1: %2").arg(Shown(path), why));
    };
    if (info.isDir())
        return refuse(QStringLiteral("it is a folder"));
    // A bare name such as "out.txt" is resolved against the current directory, whose rights then
    // count.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return refuse(QStringLiteral("no such folder"));
    // A regular file is replaced through a temporary file beside it, or written in place
    // where the folder takes none; a pipe or a device is written in place.
    const bool folderTakesFiles = folder.isWritable();
    // A read-only regular file passes when its folder is writable, since it can be replaced; a
    // read-only pipe does not. A new name depends on the folder alone. This is only an early
    // answer: WriteOutput still checks the write itself.
    if (info.exists() ? !(info.isWritable() || (info.isFile() && folderTakesFiles)) : !folderTakesFiles)
        return refuse(QStringLiteral("permission denied"));
    return ExitOk;
}

int WriteStdout(const char *verb, const QByteArray &bytes)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY); // CR LF and PDF bytes must pass unchanged
#endif
    // Cleared so that a failure which sets no errno is reported without a reason left over from an
    // earlier call.
    errno = 0;
    const std::size_t n = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    // fwrite may only fill the buffer; a full disk often shows first at the flush, so its result
    // counts too.
    const bool ok = n == static_cast<std::size_t>(bytes.size()) && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!ok) {
        // Saved before the message is built, as those calls may change errno.
        const int e = errno;
        return Fail(verb, ExitCannotWrite, QStringLiteral("cannot write to standard output%1")
                                               .arg(e ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e))
                                                      : QString()));
    }
    return ExitOk;
}

int WriteJson(const char *verb, const QJsonObject &object)
{
    // Compact form escapes line breaks inside strings, so the object stays on one line and a
    // script can read it by lines.
    return WriteStdout(verb, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

int WriteOutput(const char *verb, const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || path == QLatin1String("-"))
        return WriteStdout(verb, bytes);
    const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The sink reports how much it took; a short count makes the callback return false, which
    // marks the content as incomplete.
    const FileWriteOutcome r =
        WriteFileSafely(path, [&](ByteSink &sink) { return sink.Write(all) == all.size(); });
    if (!r.Ok())
        return Fail(verb, ExitCannotWrite, QStringLiteral("cannot write %1: %2").arg(Shown(path), QString::fromStdString(r.Error)));
    Detail(verb, QStringLiteral("wrote %1 to %2").arg(Plural(bytes.size(), "byte", "bytes"), OutputName(path)));
    return ExitOk;
}

namespace {
// volatile sig_atomic_t is the kind of object a signal handler may portably set.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStopSignal(int signal) { stopSignal = signal; }
} // namespace

StopOnSignals::StopOnSignals()
{
    // Cleared before the handlers go in: the other way round, a signal arriving in between would
    // be lost.
    stopSignal = 0;
    oldInt_ = std::signal(SIGINT, onStopSignal);
    oldTerm_ = std::signal(SIGTERM, onStopSignal);
}

// The flag is left as it is, so Requested still answers after the object has gone, until the next
// one is built.
StopOnSignals::~StopOnSignals()
{
    std::signal(SIGINT, oldInt_);
    std::signal(SIGTERM, oldTerm_);
}

bool StopOnSignals::Requested() { return stopSignal != 0; }

void StoppableLink::Write(const std::uint8_t *data, std::size_t n)
{
    // Dropped bytes are not reported: the sender notices only that no reply comes.
    if (!StopOnSignals::Requested())
        inner_.Write(data, n);
}

std::size_t StoppableLink::Read(std::uint8_t *data, std::size_t n)
{
    // Tested on entry only; a read already under way in the inner link ends by that link's own
    // rules.
    return StopOnSignals::Requested() ? 0 : inner_.Read(data, n);
}

int StoppablePrompter::Ask(const std::string &title, const std::string &text, const std::string &buttons, int icon,
                           int defaultButton)
{
    if (!StopOnSignals::Requested())
        return inner_.Ask(title, text, buttons, icon, defaultButton);
    // Labels are separated by line feeds, so there is one more label than separators:
    // "Yes\nNo\nCancel" gives 3, and a single "OK" gives 1.
    int count = 1;
    for (char c : buttons)
        count += c == '\n' ? 1 : 0;
    return count; // the last button: No or Cancel
}

} // namespace qel::cli
