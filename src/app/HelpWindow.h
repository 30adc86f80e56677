#pragma once
#include <QString>

namespace qel {

// The help viewer: a contents pane and the topic beside it.
class HelpWindow {
public:
    // Opens (or raises) the help window at a topic file name; empty for the default topic.
    static void Open(const QString &topic);
};

} // namespace qel
