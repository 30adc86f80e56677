#include <algorithm>
#include <cstdio>

#include "cli/Verbs.h"
#include "comm/PortScanner.h"

namespace {

int Ports(const QStringList &args)
{
    bool all = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--all")) {
            all = true;
        } else {
            std::fprintf(stderr, "usage: qelctl ports [--all]\n");
            return 64;
        }
    }
    qel::SystemPortScanner scanner;
    std::vector<qel::PortRecord> records = scanner.Ports();
    if (!all) {
        for (const std::string &port : qel::InterfaceModulePorts(records))
            std::printf("%s\n", port.c_str());
        return 0;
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
    return 0;
}

qel::cli::RegisterVerb ports({"ports",
                              "list interface-module ports (--all: every serial port with its "
                              "USB IDs and description)",
                              false, Ports});

} // namespace
