// qelctl simulate: a decoder behind an interface module, served on a pseudo-terminal.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Version.h"
#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "comm/CommLog.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"
#include "model/UserTable.h"
#include "sim/DecoderSimulator.h"
#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#include <unistd.h>
#include "sim/PtyRunner.h"
// Guards what needs a pseudo-terminal: the image functions, the signal handlers and the serving
// part of simulate(). Without it the options are still declared, parsed and checked, and
// simulate() then ends with a message and ExitUsage.
#define QEL_HAVE_PTY 1
#endif

namespace {

using namespace qel::sim;

// A code to present: keypad characters, and \xHH for a raw byte.
bool decodeBulkCode(const QString &text, std::string &out, QString &error)
{
    // Latin-1 gives one byte per character, so the index below steps through what was typed. For
    // 1\xB1 the loop appends '1', then reads the two digits after \x and appends the single byte
    // 0xB1.
    out.clear();
    const QByteArray b = text.toLatin1();
    for (qsizetype i = 0; i < b.size(); ++i) {
        // The bound asks for all four characters of \xHH. An escape cut short at the end of the
        // text fails it and is judged as an ordinary character by the branch below.
        if (b[i] == '\\' && i + 3 < b.size() && b[i + 1] == 'x') {
            bool ok = false;
            const int v = b.mid(i + 2, 2).toInt(&ok, 16);
            // The comma form sets the message and returns false in one statement; parseArgs and
            // loadImage report their errors the same way.
            if (!ok)
                return error = "bad \\x escape in bulk code " + text, false;
            out.push_back(static_cast<char>(v));
            // Three steps here and one from the loop pass the four characters of the escape.
            i += 3;
        } else if (qel::HasOnlyCodeCharacters(std::string(1, b[i]))) {
            out.push_back(b[i]);
        } else {
            return error = "bulk codes hold only 0-9, * and # (or \\xHH): " + text, false;
        }
    }
    return true;
}

// Set by parseArgs and read by simulate(): whether to watch standard input belongs to the program
// run, not to the SimConfig that describes the decoder.
bool bulkStdin = false;

// A decoder that already holds a site: everything a settings file says about it. Returns
// ExitOk, or the status after the reason was printed (66 unreadable, 65 not a settings file).
int loadSettingsFile(const QString &path, SimConfig &c)
{
    // Read into a model of its own, so a file that fails leaves the configuration untouched.
    qel::SettingsModel m = qel::SettingsModel::Start();
    if (const int status = qel::cli::ReadSettingsInput("simulate", path, m); status != qel::cli::ExitOk)
        return status;
    c.Type = m.Settings.DecoderType == 0 ? QelType::QEL1 : QelType::QEL2;
    // The model counts series from 0 and the simulator from 1: a stored 2 becomes series 3.
    c.Series = m.Settings.DecoderSeries + 1;
    // Brings the management code along with the settings; --code and --series2-compatibility later
    // overwrite single fields of this copy.
    c.Settings = m.Settings;
    // Only slots with a code become users, each with its own slot number, so gaps in the file
    // survive: codes in slots 0 and 2 give two entries, for slots 0 and 2.
    c.Users.clear();
    for (int slot = 0; slot < m.Users.ActiveUserCount; ++slot)
        if (!m.Users[slot].code.empty())
            c.Users.push_back({slot, m.Users[slot].code, m.Users[slot].output1, m.Users[slot].output2});
    return qel::cli::ExitOk;
}

// Every option of the simulator, in one place.
void Declare(QCommandLineParser &p)
{
    // The parser is given no default values. parseArgs changes a field only when its option is
    // set, so what a settings file or SimConfig itself put there stays; a default declared here
    // would not count as set.
    p.addOption({"type", "Decoder type (QEL2).", "QEL1|QEL2"});
    p.addOption({"series", "Decoder series (3).", "1|2|3"});
    p.addOption({"revision", "Series-3 revision letter (c).", "LETTER|none"});
    p.addOption({"ident", "Series 3: answers the type query with two or three bytes (three from revision 'c' on).",
                 "2|3"});
    p.addOption({"code", "Management code held by the decoder (none).", "MGMT"});
    p.addOption({"users", "The first N slots hold codes 1000, 1007, 1014, ...", "N"});
    p.addOption({"settings", "Takes type, series, settings, management code and users from a settings file; the "
                             "other options change what it says.",
                 "FILE.qel"});
    p.addOption({"series2-compatibility", "Series 3 with Series 2 compatibility enabled."});
    p.addOption({"program-mode", "Starts in program mode."});
    p.addOption({"image", "Loads the memory image (48-byte settings block, then the 4,000-byte code image) from "
                          "FILE if it exists, and saves it at exit.",
                 "FILE"});
    qel::cli::AddRepeatable(p, {"bulk-codes",
                      "Codes presented at the keypad during Bulk Add (repeatable): each time the program opens the "
                      "port and sends nothing for 1.5 s, the interface module sends these codes one by one, each as "
                      "one character per key and '=', waiting for the reply byte.",
                      "C1,C2,..."});
    p.addOption({"bulk-stdin", "Also reads codes to present from standard input, one per line, each presented at "
                               "once while the port is open and the stream idle (a code may hold \\xHH for a raw "
                               "byte, e.g. \\xB1 for '1' with the top bit set); every reply is reported on "
                               "standard output as \"bulk CODE F\", \"bulk CODE C2\" or \"bulk CODE none\"."});
    qel::cli::AddRepeatable(p, {"fault", "Injects a fault (repeatable), see below.", "FAULT"});
    p.addOption({"trace", "On stopping, writes the decoder's side of every exchange to FILE (codes masked).", "FILE"});
    p.addOption({"paced", "Replies at the byte rate of 115200 baud 8N1 (the default)."});
    p.addOption({"unpaced", "Replies as fast as the pseudo-terminal takes them."});
}

// Lays the given options over what c already holds and stops at the first bad one with the reason
// in error. On false, c may be partly changed, so the caller must not go on with it.
bool parseArgs(const QCommandLineParser &p, SimConfig &c, QString &image, QString &error)
{
    QString v;
    if (p.isSet("type")) {
        v = p.value("type");
        if (v.compare("QEL1", Qt::CaseInsensitive) == 0)
            c.Type = QelType::QEL1;
        else if (v.compare("QEL2", Qt::CaseInsensitive) == 0)
            c.Type = QelType::QEL2;
        else
            return error = "unknown type " + qel::cli::Shown(v), false;
    }
    if (p.isSet("series")) {
        v = p.value("series");
        if (v != "1" && v != "2" && v != "3")
            return error = "series must be 1, 2 or 3", false;
        c.Series = v.toInt();
    }
    if (p.isSet("revision")) {
        v = p.value("revision");
        // Zero stands for no revision letter; the start message in simulate() leaves the letter
        // out then. A letter must be ASCII because it is stored in a single char.
        if (v == "none" || v.isEmpty())
            c.Revision = 0;
        else if (v.size() == 1 && v[0].isLetter() && v[0].unicode() < 128)
            c.Revision = static_cast<char>(v[0].unicode());
        else
            return error = "revision must be one letter or none", false;
    }
    if (p.isSet("ident")) {
        v = p.value("ident");
        if (v != "2" && v != "3")
            return error = "--ident must be 2 or 3", false;
        c.Ident = v == "2" ? Identification::TwoByte : Identification::ThreeByte;
    }
    if (p.isSet("code")) {
        v = p.value("code");
        // Not repeated: the rule is said instead, as for every code option.
        if (!qel::IsValidCode(v.toStdString()))
            return error = "--code is not a valid management code (3 to 9 of 0-9, * and #, not beginning with * or #)",
                   false;
        c.Settings.ManagementCode = v.toStdString();
    }
    if (p.isSet("users")) {
        bool ok = false;
        const int n = p.value("users").toInt(&ok);
        if (!ok || n < 0 || n > 800)
            return error = "--users takes 0 to 800", false;
        // Replaces the users of a settings file instead of adding to them, so --users 0 leaves the
        // decoder without users.
        c.Users.clear();
        // Slot 2 gets 1000 + 14 = 1014, and slot 799, the last one possible, gets 6593: the codes
        // are all different and all four digits long.
        for (int slot = 0; slot < n; ++slot)
            c.Users.push_back({slot, std::to_string(1000 + 7 * slot), 1, 1});
    }
    if (p.isSet("series2-compatibility"))
        c.Settings.Series2Compatibility = 1;
    if (p.isSet("program-mode"))
        c.ProgramMode = true;
    // Empty when the option is not given, which simulate() takes as no image to load or save.
    image = p.value("image");
    for (const QString &list : p.values("bulk-codes")) {
        // Empty parts are skipped, so 1000,,1007 presents two codes. Repeated options add to the
        // same list in the order given.
        for (const QString &code : list.split(',', Qt::SkipEmptyParts)) {
            std::string bytes;
            if (!decodeBulkCode(code, bytes, error))
                return false;
            c.BulkCodes.push_back(bytes);
        }
    }
    bulkStdin = p.isSet("bulk-stdin");
    for (const QString &fault : p.values("fault")) {
        std::string why;
        const auto f = ParseFault(fault.toStdString(), &why);
        if (!f)
            return error = QString::fromStdString(why), false;
        c.Faults.push_back(*f);
    }
    // Of --paced and --unpaced the last one given counts.
    const QStringList words = QCoreApplication::arguments();
    // The parser tells whether an option was given but not which of two came last, so the raw
    // words are searched. A missing word gives -1: with only --unpaced at position 3, 3 > -1 sets
    // the byte time to 0. With neither, both are -1 and the configured timing stays.
    const qsizetype paced = words.lastIndexOf("--paced"), unpaced = words.lastIndexOf("--unpaced");
    if (paced > unpaced)
        c.Timing.ByteNs = ByteTimeNs;
    else if (unpaced > paced)
        c.Timing.ByteNs = 0;
    // Has to come last, when type, series and users are all settled: a temporary simulator built
    // from the finished configuration says how many slots there are. The limit of 800 above is
    // only a first bound on the number typed.
    if (c.Users.size() > static_cast<std::size_t>(DecoderSimulator(c).UserCapacity()))
        return error = "more users than the decoder has slots", false;
    return true;
}

// What follows serves only the decoder on a pseudo-terminal.
#ifdef QEL_HAVE_PTY
bool stdoutFailed = false;

// Fills the memory from the file, or leaves it as it is when there is no file yet. False means the
// file exists but cannot be opened or has the wrong size; the memory is unchanged then too.
bool loadImage(const QString &path, DecoderMemory &m, QString &error)
{
    QFile f(path);
    if (!f.exists())
        return true; // created at exit
    if (!f.open(QIODevice::ReadOnly))
        return error = "cannot read " + qel::cli::Shown(path), false;
    const QByteArray b = f.readAll();
    // The size must match exactly, 48 + 4000 = 4048 bytes. This check is also what keeps the two
    // copies below from reading past the end of the data.
    if (b.size() != static_cast<qsizetype>(SettingsBlockBytes + CodeImageBytes))
        return error = qel::cli::Shown(path) + " is not a decoder memory image (48 + 4000 bytes)", false;
    // Settings block first, codes straight after it; saveImage must write the same order.
    std::copy_n(b.constData(), SettingsBlockBytes, reinterpret_cast<char *>(m.Settings.data()));
    std::copy_n(b.constData() + SettingsBlockBytes, CodeImageBytes, reinterpret_cast<char *>(m.Codes.data()));
    return true;
}

bool saveImage(const QString &path, const DecoderMemory &m)
{
    // The image holds the simulated decoder's codes: written like every other file.
    return qel::WriteFileSafely(path, [&](qel::ByteSink &sink) {
               // Views on the decoder's memory, not copies, so no second copy of the codes is made
               // here.
               const std::string_view settings(reinterpret_cast<const char *>(m.Settings.data()), SettingsBlockBytes);
               const std::string_view codes(reinterpret_cast<const char *>(m.Codes.data()), CodeImageBytes);
               // A short write of either block makes the callback return false; the codes are not
               // tried once the settings have failed.
               return sink.Write(settings) == settings.size() && sink.Write(codes) == codes.size();
           })
        .Ok();
}

// The handlers only set these flags, since little else is allowed inside a signal handler. Serve()
// gets their addresses and does the actual work outside the handler.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t programButton = 0;
extern "C" void onStop(int) { stopRequested = 1; }
extern "C" void onProgramButton(int) { programButton = 1; }
#endif

int simulate(const QCommandLineParser &p)
{
    QStringList args;
    if (!qel::cli::TakePositional("simulate", p, 0, 0, {}, args))
        return qel::cli::ExitUsage;
    SimConfig config;
    QString image, error;
    // The settings file first: the other options change what it says.
    if (p.isSet("settings"))
        if (const int status = loadSettingsFile(p.value("settings"), config); status != qel::cli::ExitOk)
            return status;
    if (!parseArgs(p, config, image, error))
        return qel::cli::UsageError("simulate", error);
#ifdef QEL_HAVE_PTY
    // The image is loaded after the decoder is built, so its two blocks replace whatever the
    // configuration put in that memory.
    DecoderSimulator decoder(config);
    if (!image.isEmpty() && !loadImage(image, decoder.Memory(), error)) {
        std::fprintf(stderr, "qelctl simulate: %s\n", qPrintable(error));
        return qel::cli::ExitCannotRead;
    }
    PtyRunner runner(decoder);
    const QString tracePath = p.value("trace");
    // Taken before serving, because the trace is only written at the end and its header should
    // carry the start time.
    const QString traceStarted = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    qel::CommRecorder trace;
    // The recorder is started and attached before the pseudo-terminal opens, so that it is in
    // place before the first byte can arrive. Without --trace the runner gets no recorder.
    if (!tracePath.isEmpty()) {
        trace.Start();
        runner.Trace = &trace;
    }
    std::string why;
    if (!runner.Open(&why)) {
        std::fprintf(stderr, "qelctl simulate: %s\n", why.c_str());
        return qel::cli::ExitCannotWrite;
    }
    // The handlers must be in place before the path is printed below. A script may send SIGUSR1 as
    // soon as it has read the path, and the default action of that signal would end the process.
    struct sigaction sa {};
    sa.sa_handler = onStop; // no SA_RESTART: the wait must end at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onProgramButton;
    sigaction(SIGUSR1, &sa, nullptr);

    // Prints one line for each reply. A negative reply means none came; F is printed as the letter
    // and other values as two hex digits, so 0xC2 reads C2.
    decoder.OnBulkReply = [](const std::string &code, int reply) {
        std::string shown;
        for (char ch : code) {
            char hex[8];
            // Bytes that are not code characters are shown in the \xHH form that decodeBulkCode
            // reads. The cast to unsigned char keeps a byte such as 0xB1 from being sign-extended
            // to FFFFFFB1.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(ch));
            shown += qel::HasOnlyCodeCharacters(std::string(1, ch)) ? std::string(1, ch) : std::string(hex);
        }
        if (reply < 0)
            std::printf("bulk %s none\n", shown.c_str());
        else if (reply == 'F')
            std::printf("bulk %s F\n", shown.c_str());
        else
            std::printf("bulk %s %02X\n", shown.c_str(), reply);
        // Flushed line by line, since output to a pipe is otherwise held back and a waiting script
        // would not see the reply. A failure is only noted here and becomes the exit status after
        // serving.
        if (std::fflush(stdout) != 0)
            stdoutFailed = true;
    };
    // Lives outside the callback because a read may end in the middle of a line: 10 followed by 00
    // and a newline must still give 1000. It is captured by reference, so it has to outlast
    // Serve().
    std::string pendingLine;
    if (bulkStdin)
        runner.WatchInput(0, [&decoder, &pendingLine](std::uint64_t t) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0)
                return false; // end of input: nothing more to present
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    // Carriage returns are dropped, so lines ending in CR LF work as well.
                    if (buf[i] != '\r')
                        pendingLine.push_back(buf[i]);
                    continue;
                }
                const QString line = QString::fromLatin1(pendingLine.c_str()).trimmed();
                pendingLine.clear();
                std::string bytes;
                QString why;
                if (line.isEmpty())
                    continue;
                // A bad line is reported and skipped; the lines after it are still presented.
                if (!decodeBulkCode(line, bytes, why)) {
                    std::fprintf(stderr, "qelctl simulate: %s\n", qPrintable(why));
                    continue;
                }
                decoder.PresentBulkCode(bytes, t);
            }
            return true;
        });
    // The path is what a script waits for: without it nobody can use the decoder.
    if (const int status = qel::cli::WriteStdout("simulate", QByteArray::fromStdString(runner.Path() + "\n"));
        status != qel::cli::ExitOk)
        return status;
    // Goes to standard error, so that standard output holds nothing but the path and the bulk
    // replies a script reads.
    if (qel::cli::CurrentVerbosity() != qel::cli::Verbosity::Quiet)
        std::fprintf(stderr, "qelctl simulate: %s series %d%s on %s\n",
                 config.Type == QelType::QEL1 ? "QEL1" : "QEL2", config.Series,
                 config.Series == 3 && config.Revision ? (std::string(" revision ") + config.Revision).c_str() : "",
                 runner.Path().c_str());
    // Serves until a stop is requested or the terminal fails. The result is 0 or an error number
    // fit for strerror; it is kept until the end so that the trace and the image are written after
    // a failure too.
    const int rc = runner.Serve(&stopRequested, &programButton);
    if (!tracePath.isEmpty()) {
        const std::string version = qel::ProgramVersion();
        const qel::ExchangeHeader header{traceStarted.toStdString(), runner.Path(),
                                         "qelctl" + (version.empty() ? std::string() : " " + version),
                                         "simulate: the decoder's side", rc == 0 ? "stopped" : std::strerror(rc)};
        const std::string text = qel::FormatExchange(header, trace, qel::CommStream::Frames, qel::CommSide::Decoder);
        // Wiped only once the text has been formatted from it, and before writing, so the
        // recording is gone even if the write fails.
        trace.Wipe();
        if (const int status = qel::cli::WriteOutput("simulate", tracePath, QByteArray::fromStdString(text));
            status != qel::cli::ExitOk)
            return status;
    }
    if (!image.isEmpty() && !saveImage(image, decoder.Memory())) {
        std::fprintf(stderr, "qelctl simulate: cannot write %s\n", qPrintable(qel::cli::Shown(image)));
        return qel::cli::ExitCannotWrite;
    }
    // Reported after the files are written; a trace or image that could not be written has already
    // returned its own status.
    if (rc != 0) {
        std::fprintf(stderr, "qelctl simulate: pseudo-terminal failed: %s\n", std::strerror(rc));
        return qel::cli::ExitCannotWrite;
    }
    if (stdoutFailed)
        return qel::cli::Fail("simulate", qel::cli::ExitCannotWrite, "cannot write to standard output");
    return 0;
#else
    std::fprintf(stderr, "qelctl simulate: pseudo-terminals are not available on this platform\n");
    return qel::cli::ExitUsage;
#endif
}

// The fault list comes from FaultHelp(), next to the parser that reads the faults, and is trimmed
// so that the help ends in exactly one newline.
QString moreHelp()
{
    return QStringLiteral("\nThe first line on standard output is the device path to open; the simulator serves\n"
                          "until SIGINT or SIGTERM. SIGUSR1 switches the decoder's program mode on and off (the\n"
                          "button on the decoder).\n\n") +
           QString::fromStdString(FaultHelp()).trimmed() + QLatin1Char('\n');
}

// Constructed during static initialisation, before main runs. It hands over the functions above as
// pointers; nothing else in here calls Declare, simulate or moreHelp.
qel::cli::RegisterVerb verb({"simulate", "Serves a simulated decoder behind an interface module on a pseudo-terminal.",
                             "[options]", false, Declare, simulate, moreHelp});

} // namespace
