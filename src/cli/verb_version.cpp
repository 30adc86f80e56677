// qelctl version: the same as qelctl --version.
#include "cli/Cli.h"
#include "cli/Verbs.h"

namespace {

using namespace qel::cli;

// The option callback is empty because this verb adds no options of its own to the parser.
RegisterVerb version({"version", "Shows the program's version.", "", false, [](QCommandLineParser &) {},
                      [](const QCommandLineParser &p) {
                          QStringList args;
                          // Zero is passed for both counts; a false result ends the verb with
                          // ExitUsage before the version line.
                          if (!TakePositional("version", p, 0, 0, {}, args))
                              return int(ExitUsage);
                          return WriteStdout("version", QByteArray("qelctl ") + QEL_VERSION + '\n');
                      }});

} // namespace
