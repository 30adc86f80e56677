#pragma once
// The fifteen-row code grid over the user table.
#include <QObject>

namespace qel {

class MainWindow;

class CodeGrid : public QObject {
    Q_OBJECT
public:
    explicit CodeGrid(MainWindow &main);

    // The refresh every command calls after it rewrites codes.
    void CodesScrollBarChange();

private:
    MainWindow &main_;
};

} // namespace qel
