/*
 * Turns the Qt path into a filesystem path and leaves the write to WriteFileChecked.
 */
#include "files/FileWriter.h"

#include <QFileInfo>

namespace qel {

FileWriteOutcome WriteFileSafely(const QString &path, const FileContent &writer, const FileWriteOptions &options)
{
    return WriteFileChecked(QFileInfo(path).filesystemFilePath(), writer, options);
}

} // namespace qel
