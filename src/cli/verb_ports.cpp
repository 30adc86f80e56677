// qelctl ports: the interface modules' ports, or every serial port.
#include <algorithm>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "comm/PortScanner.h"

namespace {

using namespace qel::cli;
constexpr const char *Name = "ports";

void Declare(QCommandLineParser &p)
{
    p.addOption({"all", "Lists every serial port with its USB vendor and product IDs and description, "
                        "marking the interface modules."});
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 0, 0, {}, args))
        return ExitUsage;
    qel::SystemPortScanner scanner;
    std::vector<qel::PortRecord> records = scanner.Ports();
    if (!p.isSet("all")) {
        const std::vector<std::string> modules = qel::InterfaceModulePorts(records);
        for (const std::string &port : modules)
            std::printf("%s\n", port.c_str());
        if (modules.empty())
            std::fprintf(stderr, "qelctl ports: no interface module found\n");
        return std::fflush(stdout) == 0 ? int(ExitOk) : Fail(Name, ExitCannotWrite, "cannot write to standard output");
    }
    std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return qel::PortNameLess(a.Name, b.Name);
    });
    for (const auto &r : records) {
        char ids[16] = "-";
        if (r.HasUsbIds)
            std::snprintf(ids, sizeof ids, "%04X:%04X", r.VendorId, r.ProductId);
        std::string line = r.Name;
        line.resize(std::max<std::size_t>(line.size() + 1, 16), ' ');
        line += ids;
        line.resize(std::max<std::size_t>(line.size() + 1, 27), ' ');
        line += r.Description.empty() ? "-" : r.Description;
        if (qel::IsInterfaceModule(r))
            line += r.AlwaysOffered ? "  [named]" : "  [module]";
        std::printf("%s\n", line.c_str());
    }
    return std::fflush(stdout) == 0 ? int(ExitOk) : Fail(Name, ExitCannotWrite, "cannot write to standard output");
}

RegisterVerb ports({Name, "Lists the ports of the interface modules present.", "[options]", false, Declare, Run});

} // namespace
