// qelctl ports: the interface modules' ports, or every serial port.
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "cli/Cli.h"
#include "cli/Verbs.h"
#include "comm/PortScanner.h"

namespace {

using namespace qel::cli;
// Lists serial ports in one of two views, each as text or JSON. Run scans once and sorts the
// records by port name, then prints either the interface modules alone or, with --all, every
// record with its USB IDs and a module mark. Both JSON views build their entries with portJson, so
// they have the same shape.
constexpr const char *Name = "ports";

void Declare(QCommandLineParser &p)
{
    p.addOption({"all", "Lists every serial port with its USB vendor and product IDs and description, "
                        "marking the interface modules."});
    DeclareJson(p, "Prints the ports as one JSON object on standard output.");
}

// Four upper-case hex digits padded with zeros: 0x2A gives 002A.
QString hex4(std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// Ports without USB IDs get null for both, so a missing ID is not mistaken for 0000.
QJsonObject portJson(const qel::PortRecord &r)
{
    return QJsonObject{{"port", QString::fromStdString(r.Name)},
                       {"vendorId", r.HasUsbIds ? QJsonValue(hex4(r.VendorId)) : QJsonValue()},
                       {"productId", r.HasUsbIds ? QJsonValue(hex4(r.ProductId)) : QJsonValue()},
                       {"description", QString::fromStdString(r.Description)},
                       {"module", qel::IsInterfaceModule(r)},
                       {"named", r.AlwaysOffered}};
}

int Run(const QCommandLineParser &p)
{
    QStringList args;
    if (!TakePositional(Name, p, 0, 0, {}, args))
        return ExitUsage;
    qel::SystemPortScanner scanner;
    std::vector<qel::PortRecord> records = scanner.Ports();
    // Sorted before the views part, so InterfaceModulePorts also receives the records in name
    // order.
    std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return qel::PortNameLess(a.Name, b.Name);
    });
    if (!p.isSet("all")) {
        const std::vector<std::string> modules = qel::InterfaceModulePorts(records);
        // Finding no module is not a failure: the note is given and the run goes on to print an
        // empty list.
        if (modules.empty())
            Note(Name, "no interface module found");
        if (p.isSet("json")) {
            QJsonArray list;
            for (const std::string &port : modules) {
                // InterfaceModulePorts returns names only, so the record is looked up again by
                // name. A name with no record gets a bare one marked AlwaysOffered, which shows as
                // named in the JSON.
                const auto r = std::find_if(records.begin(), records.end(), [&](const auto &x) { return x.Name == port; });
                qel::PortRecord named;
                named.Name = port;
                named.AlwaysOffered = true;
                list.append(portJson(r != records.end() ? *r : named));
            }
            return WriteJson(Name, QJsonObject{{"ports", list}});
        }
        QByteArray lines;
        for (const std::string &port : modules)
            lines += Shown(QString::fromStdString(port)).toLocal8Bit() + '\n';
        return WriteStdout(Name, lines);
    }
    if (p.isSet("json")) {
        QJsonArray list;
        for (const auto &r : records)
            list.append(portJson(r));
        return WriteJson(Name, QJsonObject{{"ports", list}});
    }
    // Pads to fixed columns but keeps at least one space. A 4-character port is padded to 16, a
    // 9-character ID then ends at 25, and the description starts after 27 characters. A
    // 20-character port takes 21, and the description then starts after 31.
    const auto columns = [](QString port, const QString &ids, const QString &description) {
        port = port.leftJustified(std::max<qsizetype>(port.size() + 1, 16));
        QString line = port + ids;
        return line.leftJustified(std::max<qsizetype>(line.size() + 1, 27)) + description;
    };
    QString text = columns(QStringLiteral("PORT"), QStringLiteral("USB ID"), QStringLiteral("DESCRIPTION")) + '\n';
    for (const auto &r : records) {
        // The description comes from the device itself: shown escaped, like any outside name.
        QString line = columns(Shown(QString::fromStdString(r.Name)),
                               r.HasUsbIds ? hex4(r.VendorId) + ':' + hex4(r.ProductId) : QStringLiteral("-"),
                               r.Description.empty() ? QStringLiteral("-") : Shown(QString::fromStdString(r.Description)));
        // The mark comes after the padded columns, so it does not shift them. Among modules,
        // AlwaysOffered decides between the two labels.
        if (qel::IsInterfaceModule(r))
            line += r.AlwaysOffered ? QStringLiteral("  [named]") : QStringLiteral("  [module]");
        text += line + '\n';
    }
    return WriteStdout(Name, text.toLocal8Bit());
}

RegisterVerb ports({Name, "Lists the ports of the interface modules present.", "[options]", false, Declare, Run});

} // namespace
