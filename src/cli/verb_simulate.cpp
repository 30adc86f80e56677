// qelctl simulate: a decoder behind an interface module, served on a pseudo-terminal.
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Verbs.h"
#include "files/SettingsFile.h"
#include "model/UserTable.h"
#include "sim/DecoderSimulator.h"
#if defined(__unix__) || defined(__APPLE__)
#include <csignal>
#include <unistd.h>
#include "sim/PtyRunner.h"
#define QEL_HAVE_PTY 1
#endif

namespace {

using namespace qel::sim;

const char *const usageText =
    "usage: qelctl simulate [options]\n"
    "Serves a simulated decoder behind an interface module on a pseudo-terminal. The\n"
    "first line on stdout is the device path to open; it serves until SIGINT or SIGTERM.\n"
    "SIGUSR1 switches the decoder's program mode on and off (the button on the decoder).\n"
    "\n"
    "  --type QEL1|QEL2        decoder type (QEL2)\n"
    "  --series 1|2|3          decoder series (3)\n"
    "  --revision LETTER|none  series-3 revision letter (c)\n"
    "  --ident 2|3             series 3: answer the type query with two or three bytes\n"
    "                          (default: three from revision 'c' on)\n"
    "  --code MGMT             management code held by the decoder (none)\n"
    "  --users N               the first N slots hold codes 1000, 1007, 1014, ...\n"
    "  --settings FILE.qel     type, series, settings, management code and users taken\n"
    "                          from a settings file (options after it still apply)\n"
    "  --series2-compatibility series 3 with Series 2 compatibility enabled\n"
    "  --program-mode          start in program mode\n"
    "  --image FILE            load the memory image (48-byte settings block, then the\n"
    "                          4,000-byte code image) from FILE if it exists, save it at exit\n"
    "  --bulk-codes C1,C2,...  codes presented at the keypad during Bulk Add: each time the\n"
    "                          program opens the port and sends nothing for 1.5 s, the\n"
    "                          interface module sends these codes one by one, each as one\n"
    "                          character per key and '=', waiting for the reply byte\n"
    "  --bulk-stdin            also read codes to present from stdin, one per line, each\n"
    "                          presented at once while the port is open and the stream idle\n"
    "                          (a code may hold \\xHH for a raw byte, e.g. \\xB1 for '1' with\n"
    "                          the top bit set); every reply is reported on stdout as\n"
    "                          \"bulk CODE F\", \"bulk CODE C2\" or \"bulk CODE none\"\n"
    "  --fault FAULT           inject a fault (repeatable), see below\n"
    "  --paced                 replies at the byte rate of 115200 baud 8N1 (the default)\n"
    "  --unpaced               replies as fast as the pseudo-terminal takes them\n";

// A code to present: keypad characters, and \xHH for a raw byte.
bool decodeBulkCode(const QString &text, std::string &out, QString &error)
{
    out.clear();
    const QByteArray b = text.toLatin1();
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] == '\\' && i + 3 < b.size() && b[i + 1] == 'x') {
            bool ok = false;
            const int v = b.mid(i + 2, 2).toInt(&ok, 16);
            if (!ok)
                return error = "bad \\x escape in bulk code " + text, false;
            out.push_back(static_cast<char>(v));
            i += 3;
        } else if (qel::HasOnlyCodeCharacters(std::string(1, b[i]))) {
            out.push_back(b[i]);
        } else {
            return error = "bulk codes hold only 0-9, * and # (or \\xHH): " + text, false;
        }
    }
    return true;
}

bool bulkStdin = false;

// A decoder that already holds a site: everything a settings file says about it.
bool loadSettingsFile(const QString &path, SimConfig &c, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return error = "cannot read " + path, false;
    const QByteArray bytes = f.readAll();
    qel::SettingsModel m = qel::SettingsModel::Start();
    if (!qel::ReadSettingsFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), m))
        return error = path + " is not a settings file", false;
    c.Type = m.Settings.DecoderType == 0 ? QelType::QEL1 : QelType::QEL2;
    c.Series = m.Settings.DecoderSeries + 1;
    c.Settings = m.Settings;
    c.Users.clear();
    for (int slot = 0; slot < m.Users.ActiveUserCount; ++slot)
        if (!m.Users[slot].code.empty())
            c.Users.push_back({slot, m.Users[slot].code, m.Users[slot].output1, m.Users[slot].output2});
    return true;
}

bool parseArgs(const QStringList &args, SimConfig &c, QString &image, QString &error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if (a == "--type") {
            if (!value(v))
                return false;
            if (v.compare("QEL1", Qt::CaseInsensitive) == 0)
                c.Type = QelType::QEL1;
            else if (v.compare("QEL2", Qt::CaseInsensitive) == 0)
                c.Type = QelType::QEL2;
            else
                return error = "unknown type " + v, false;
        } else if (a == "--series") {
            if (!value(v))
                return false;
            if (v != "1" && v != "2" && v != "3")
                return error = "series must be 1, 2 or 3", false;
            c.Series = v.toInt();
        } else if (a == "--revision") {
            if (!value(v))
                return false;
            if (v == "none" || v.isEmpty())
                c.Revision = 0;
            else if (v.size() == 1 && v[0].isLetter() && v[0].unicode() < 128)
                c.Revision = static_cast<char>(v[0].unicode());
            else
                return error = "revision must be one letter or none", false;
        } else if (a == "--ident") {
            if (!value(v))
                return false;
            if (v != "2" && v != "3")
                return error = "--ident must be 2 or 3", false;
            c.Ident = v == "2" ? Identification::TwoByte : Identification::ThreeByte;
        } else if (a == "--code") {
            if (!value(v))
                return false;
            if (!v.isEmpty() && !qel::IsValidCode(v.toStdString()))
                return error = "not a valid management code: " + v, false;
            c.Settings.ManagementCode = v.toStdString();
        } else if (a == "--users") {
            if (!value(v))
                return false;
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok || n < 0 || n > 800)
                return error = "--users takes 0 to 800", false;
            c.Users.clear();
            for (int slot = 0; slot < n; ++slot)
                c.Users.push_back({slot, std::to_string(1000 + 7 * slot), 1, 1});
        } else if (a == "--settings") {
            if (!value(v) || !loadSettingsFile(v, c, error))
                return false;
        } else if (a == "--series2-compatibility") {
            c.Settings.Series2Compatibility = 1;
        } else if (a == "--program-mode") {
            c.ProgramMode = true;
        } else if (a == "--image") {
            if (!value(image))
                return false;
        } else if (a == "--bulk-codes") {
            if (!value(v))
                return false;
            for (const QString &code : v.split(',', Qt::SkipEmptyParts)) {
                std::string bytes;
                if (!decodeBulkCode(code, bytes, error))
                    return false;
                c.BulkCodes.push_back(bytes);
            }
        } else if (a == "--bulk-stdin") {
            bulkStdin = true;
        } else if (a == "--fault") {
            if (!value(v))
                return false;
            std::string why;
            const auto f = ParseFault(v.toStdString(), &why);
            if (!f)
                return error = QString::fromStdString(why), false;
            c.Faults.push_back(*f);
        } else if (a == "--paced") {
            c.Timing.ByteNs = ByteTimeNs;
        } else if (a == "--unpaced") {
            c.Timing.ByteNs = 0;
        } else {
            return error = "unknown option " + a, false;
        }
    }
    if (c.Users.size() > static_cast<std::size_t>(DecoderSimulator(c).UserCapacity()))
        return error = "more users than the decoder has slots", false;
    return true;
}

bool loadImage(const QString &path, DecoderMemory &m, QString &error)
{
    QFile f(path);
    if (!f.exists())
        return true; // created at exit
    if (!f.open(QIODevice::ReadOnly))
        return error = "cannot read " + path, false;
    const QByteArray b = f.readAll();
    if (b.size() != static_cast<qsizetype>(SettingsBlockBytes + CodeImageBytes))
        return error = path + " is not a decoder memory image (48 + 4000 bytes)", false;
    std::copy_n(b.constData(), SettingsBlockBytes, reinterpret_cast<char *>(m.Settings.data()));
    std::copy_n(b.constData() + SettingsBlockBytes, CodeImageBytes, reinterpret_cast<char *>(m.Codes.data()));
    return true;
}

bool saveImage(const QString &path, const DecoderMemory &m)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(reinterpret_cast<const char *>(m.Settings.data()), SettingsBlockBytes) ==
                        static_cast<qint64>(SettingsBlockBytes) &&
                    f.write(reinterpret_cast<const char *>(m.Codes.data()), CodeImageBytes) ==
                        static_cast<qint64>(CodeImageBytes);
    return f.flush() && ok;
}

#ifdef QEL_HAVE_PTY
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t programButton = 0;
extern "C" void onStop(int) { stopRequested = 1; }
extern "C" void onProgramButton(int) { programButton = 1; }
#endif

int simulate(const QStringList &args)
{
    if (args.contains("--help") || args.contains("-h")) {
        std::fputs(usageText, stdout);
        std::fputs(FaultHelp().c_str(), stdout);
        return 0;
    }
    SimConfig config;
    QString image, error;
    if (!parseArgs(args, config, image, error)) {
        std::fprintf(stderr, "qelctl simulate: %s\n", qPrintable(error));
        std::fputs(usageText, stderr);
        return 2;
    }
#ifdef QEL_HAVE_PTY
    DecoderSimulator decoder(config);
    if (!image.isEmpty() && !loadImage(image, decoder.Memory(), error)) {
        std::fprintf(stderr, "qelctl simulate: %s\n", qPrintable(error));
        return 1;
    }
    PtyRunner runner(decoder);
    std::string why;
    if (!runner.Open(&why)) {
        std::fprintf(stderr, "qelctl simulate: %s\n", why.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onStop; // no SA_RESTART: the wait must end at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onProgramButton;
    sigaction(SIGUSR1, &sa, nullptr);

    decoder.OnBulkReply = [](const std::string &code, int reply) {
        std::string shown;
        for (char ch : code) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(ch));
            shown += qel::HasOnlyCodeCharacters(std::string(1, ch)) ? std::string(1, ch) : std::string(hex);
        }
        if (reply < 0)
            std::printf("bulk %s none\n", shown.c_str());
        else if (reply == 'F')
            std::printf("bulk %s F\n", shown.c_str());
        else
            std::printf("bulk %s %02X\n", shown.c_str(), reply);
        std::fflush(stdout);
    };
    std::string pendingLine;
    if (bulkStdin)
        runner.WatchInput(0, [&decoder, &pendingLine](std::uint64_t t) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0)
                return false; // end of input: nothing more to present
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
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
                if (!decodeBulkCode(line, bytes, why)) {
                    std::fprintf(stderr, "qelctl simulate: %s\n", qPrintable(why));
                    continue;
                }
                decoder.PresentBulkCode(bytes, t);
            }
            return true;
        });
    std::printf("%s\n", runner.Path().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "qelctl simulate: %s series %d%s on %s\n",
                 config.Type == QelType::QEL1 ? "QEL1" : "QEL2", config.Series,
                 config.Series == 3 && config.Revision ? (std::string(" revision ") + config.Revision).c_str() : "",
                 runner.Path().c_str());
    const int rc = runner.Serve(&stopRequested, &programButton);
    if (!image.isEmpty() && !saveImage(image, decoder.Memory())) {
        std::fprintf(stderr, "qelctl simulate: cannot write %s\n", qPrintable(image));
        return 1;
    }
    if (rc != 0) {
        std::fprintf(stderr, "qelctl simulate: pseudo-terminal failed: %s\n", std::strerror(rc));
        return 1;
    }
    return 0;
#else
    std::fprintf(stderr, "qelctl simulate: pseudo-terminals are not available on this platform\n");
    return 1;
#endif
}

qel::cli::RegisterVerb verb({"simulate", "serve a simulated decoder on a pseudo-terminal (--help for options)", false,
                             simulate});

} // namespace
