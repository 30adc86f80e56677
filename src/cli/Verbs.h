#pragma once
// qelctl verbs register themselves here, each from its own source file.
#include <QStringList>
#include <functional>
#include <vector>

namespace qel::cli {

struct Verb {
    const char *name;
    const char *usage;   // one line, shown by "qelctl help"
    bool needsGui;       // true: runs under a QGuiApplication (offscreen when headless)
    std::function<int(const QStringList &args)> run; // args after the verb; returns exit code
};

std::vector<Verb> &Verbs();

struct RegisterVerb {
    explicit RegisterVerb(Verb v) { Verbs().push_back(std::move(v)); }
};

} // namespace qel::cli
