#pragma once
// The window's way to the checked writer: a Qt path in, the outcome back.
#include <QString>

#include "files/CheckedFile.h"

namespace qel {

// WriteFileChecked for a path as Qt names it.
FileWriteOutcome WriteFileSafely(const QString &path, const FileContent &writer,
                                 const FileWriteOptions &options = {});

} // namespace qel
