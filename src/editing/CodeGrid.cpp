#include "editing/CodeGrid.h"

#include "app/MainWindow.h"

namespace qel {

CodeGrid::CodeGrid(MainWindow &main) : QObject(&main), main_(main) {}

void CodeGrid::CodesScrollBarChange() {}

} // namespace qel
