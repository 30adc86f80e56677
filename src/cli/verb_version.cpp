#include <cstdio>

#include "cli/Verbs.h"

namespace {
qel::cli::RegisterVerb version({"version", "print the program version", false,
                                [](const QStringList &) {
                                    std::printf("qelctl %s\n", QEL_VERSION);
                                    return 0;
                                }});
}
