#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "cli/Verbs.h"

namespace qel::cli {
std::vector<Verb> &Verbs()
{
    static std::vector<Verb> verbs;
    return verbs;
}
} // namespace qel::cli

namespace {
int usage(FILE *to)
{
    std::fprintf(to, "usage: qelctl <verb> [arguments]\n");
    for (const auto &v : qel::cli::Verbs())
        std::fprintf(to, "  %-8s %s\n", v.name, v.usage);
    return to == stdout ? 0 : 2;
}
} // namespace

int main(int argc, char **argv)
{
    const QString verbName = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const qel::cli::Verb *verb = nullptr;
    for (const auto &v : qel::cli::Verbs())
        if (verbName == QLatin1String(v.name))
            verb = &v;
    if (verbName == QLatin1String("help") || verbName == QLatin1String("--help"))
        return usage(stdout);
    if (!verb)
        return usage(stderr);

    std::unique_ptr<QCoreApplication> app;
    if (verb->needsGui) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    app->setApplicationName(QStringLiteral("qelctl"));
    app->setOrganizationName(QStringLiteral("VELOR"));
    QStringList args = app->arguments().mid(2);
    return verb->run(args);
}
