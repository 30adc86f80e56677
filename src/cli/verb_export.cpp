// qelctl export FILE.qel [[-o] USERS.csv]: a settings file's users as the TR7 import CSV.
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "cli/Verbs.h"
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

class DeviceSink : public qel::ByteSink {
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
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Error opening file '%1' for reading").arg(in));
    const QByteArray bytes = file.readAll();
    qel::SettingsModel model = qel::SettingsModel::Start();
    if (!qel::ReadSettingsFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), model))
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
    QSaveFile target(out);
    // Unbuffered: every line's write is checked, none is left to an unchecked flush.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Error opening file for writing"));
    DeviceSink sink(target);
    if (!qel::WriteUserExport(sink, model.Users)) {
        target.cancelWriting();
        return fail(QStringLiteral("Error writing to file"));
    }
    if (!target.commit())
        return fail(QStringLiteral("Error writing to file"));
    return 0;
}

qel::cli::RegisterVerb exportVerb({"export", "FILE.qel [-o USERS.csv]  users of a settings file as TR7 import CSV",
                                   false, run});

} // namespace
