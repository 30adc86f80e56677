// qelctl export FILE.qel [[-o] USERS.csv]: a settings file's users as the TR7 import CSV.
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "cli/Verbs.h"
#include "files/FileWriter.h"
#include "files/SettingsFile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

class StdoutSink : public qel::ByteSink {
public:
    std::size_t Write(std::string_view bytes) override
    {
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
};

int fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 1;
}

int run(const QStringList &args)
{
    QStringList positional;
    QString out;
    bool bad = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] != QLatin1String("-o"))
            positional << args[i];
        else if (i + 1 < args.size() && out.isEmpty())
            out = args[++i];
        else
            bad = true;
    }
    if (positional.size() == 2 && out.isEmpty())
        out = positional.takeLast();
    if (bad || positional.size() != 1) {
        std::fprintf(stderr, "usage: qelctl export FILE.qel [-o USERS.csv]\n");
        return 2;
    }
    const QString in = positional.first();

    // The same start as the window: defaults, QEL1 series 3, then the file merged in.
    const qel::SettingsFileBytes file = qel::ReadSettingsFileBytes(QFileInfo(in).filesystemFilePath());
    if (!file.Ok)
        return fail(QStringLiteral("Error opening file '%1' for reading").arg(in));
    qel::SettingsModel model = qel::SettingsModel::Start();
    if (!qel::ReadSettingsFile(file.Bytes, model))
        std::fprintf(stderr, "qelctl: no settings header in '%s'; no users loaded\n", in.toLocal8Bit().constData());

    if (out.isEmpty() || out == QLatin1String("-")) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY); // the export's CR LF must pass unchanged
#endif
        StdoutSink sink;
        if (!qel::WriteUserExport(sink, model.Users) || std::fflush(stdout) != 0)
            return fail(QStringLiteral("Error writing to file"));
        return 0;
    }
    switch (qel::WriteFileSafely(out, [&](qel::ByteSink &sink) { return qel::WriteUserExport(sink, model.Users); })) {
    case qel::FileWriteResult::Written: return 0;
    case qel::FileWriteResult::NotOpened: return fail(QStringLiteral("Error opening file for writing"));
    case qel::FileWriteResult::WriteFailed: break;
    }
    return fail(QStringLiteral("Error writing to file"));
}

qel::cli::RegisterVerb exportVerb({"export", "FILE.qel [-o USERS.csv]  users of a settings file as TR7 import CSV",
                                   false, run});

} // namespace
