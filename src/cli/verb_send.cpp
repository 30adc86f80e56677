// qelctl send: load a settings file into a fresh model and write it into the decoder.
#include <QFile>
#include <cstdio>

#include "cli/Verbs.h"
#include "comm/ConsoleExchange.h"
#include "comm/SerialPortLink.h"
#include "files/SettingsFile.h"

namespace {

constexpr const char *Usage =
    "usage: qelctl send [--port] PORT [--code MGMT] [--settings-only | --users-only] [--yes] "
    "FILE.qel\n";

int usage()
{
    std::fputs(Usage, stderr);
    return 64;
}

int Send(const QStringList &args)
{
    QString port, code, in;
    bool codeGiven = false, settings = true, users = true, yes = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue) {
            port = args[++i];
        } else if (a == QLatin1String("--code") && hasValue) {
            code = args[++i];
            codeGiven = true;
        } else if (a == QLatin1String("--settings-only") && users && settings) {
            users = false;
        } else if (a == QLatin1String("--users-only") && users && settings) {
            settings = false;
        } else if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a.startsWith(QLatin1Char('-'))) {
            return usage();
        } else {
            positional << a;
        }
    }
    if (port.isEmpty() && positional.size() > 1)
        port = positional.takeFirst();
    if (port.isEmpty() || positional.size() != 1)
        return usage();
    in = positional.takeFirst();
    const std::string codeText = code.toStdString();
    if (codeGiven && (codeText.size() > qel::MaxCodeLength || !qel::HasOnlyCodeCharacters(codeText))) {
        std::fprintf(stderr, "qelctl send: the management code is up to 9 of 0-9, * and #\n");
        return 64;
    }

    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qelctl send: cannot read %s\n", qPrintable(in));
        return 66;
    }
    const QByteArray bytes = file.readAll();
    qel::SettingsModel loaded = qel::SettingsModel::Start();
    if (!qel::ReadSettingsFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                               loaded)) {
        std::fprintf(stderr, "qelctl send: %s is not a settings file\n", qPrintable(in));
        return 65;
    }

    qel::DecoderModel model;
    model.Settings = loaded.Settings;
    model.Users = loaded.Users;
    // The file's code is the one the decoder is to hold; --code only logs in.
    model.ManagementCodeBytes = qel::EncodeCode(model.Settings.ManagementCode);
    if (codeGiven)
        model.LoginCodeBytes = qel::EncodeCode(codeText);

    qel::SerialPortLink link(port);
    qel::LinkResult result;
    {
        qel::ConsoleProgress progress;
        qel::ConsolePrompter prompter(yes);
        result = qel::SendToDecoder(link, progress, prompter, model, settings, users);
    }
    return qel::ExitStatus(result);
}

qel::cli::RegisterVerb send({"send",
                             "write a settings file into a decoder: [--port] PORT [--code MGMT] "
                             "[--settings-only|--users-only] [--yes] FILE.qel",
                             false, Send});

} // namespace
