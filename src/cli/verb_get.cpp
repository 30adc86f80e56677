// qelctl get: identify the decoder, read its settings and/or users, write a settings file.
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "cli/Verbs.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"

namespace {

constexpr const char *Usage =
    "usage: qelctl get [--port] PORT [--code MGMT] [--settings-only | --users-only] "
    "[-o] [FILE.qel]\n";

int usage()
{
    std::fputs(Usage, stderr);
    return 64;
}

int Get(const QStringList &args)
{
    QString port, out, code;
    bool settings = true, users = true;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue)
            port = args[++i];
        else if (a == QLatin1String("-o") && hasValue)
            out = args[++i];
        else if (a == QLatin1String("--code") && hasValue)
            code = args[++i];
        else if (a == QLatin1String("--settings-only") && users && settings)
            users = false;
        else if (a == QLatin1String("--users-only") && users && settings)
            settings = false;
        else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-"))
            return usage();
        else
            positional << a;
    }
    if (port.isEmpty() && !positional.isEmpty())
        port = positional.takeFirst();
    if (out.isEmpty() && !positional.isEmpty())
        out = positional.takeFirst();
    if (port.isEmpty() || !positional.isEmpty())
        return usage();
    const std::string codeText = code.toStdString();
    if (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText)) {
        std::fprintf(stderr, "qelctl get: the management code is up to 9 of 0-9, * and #\n");
        return 64;
    }

    // A freshly started window, logged in with the code given.
    const qel::SettingsModel start = qel::SettingsModel::Start();
    qel::GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.Settings.ManagementCode = codeText;
    model.ManagementCodeBytes = qel::EncodeCode(codeText);

    qel::SerialPortLink link(port);
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(false);
        result = qel::GetFromDecoder(link, progress, prompter, model, settings, users);
    }
    if (result != qel::LinkOk)
        return qel::ExitStatus(result);

    qel::StringSink sink;
    qel::WriteSettingsFile(sink, model.Settings, model.Users);
    if (out.isEmpty() || out == QLatin1String("-")) {
        std::fwrite(sink.Bytes.data(), 1, sink.Bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 74;
    }
    // The file is replaced only once the whole new content is written.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(sink.Bytes.data(), static_cast<qint64>(sink.Bytes.size())) !=
            static_cast<qint64>(sink.Bytes.size()) ||
        !file.commit()) {
        std::fprintf(stderr, "qelctl get: cannot write %s\n", qPrintable(out));
        return 73;
    }
    return 0;
}

qel::cli::RegisterVerb get({"get",
                            "read a decoder into a settings file: [--port] PORT [--code MGMT] "
                            "[--settings-only|--users-only] [-o] [FILE.qel] (stdout without one)",
                            false, Get});

} // namespace
