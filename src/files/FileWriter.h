#pragma once
// Writing a whole file so that a failure never costs the user the file that was there.
#include <QString>
#include <functional>

namespace qel {

class ByteSink;

enum class FileWriteResult {
    Written,
    NotOpened,   // neither the temporary file nor the file itself could be opened
    WriteFailed, // a write fell short or the file could not be put in place
};

// Writes through a temporary file beside path that replaces it only once every byte is
// written. Where the folder refuses the temporary file (a read-only folder, a name at the
// length limit) the file itself is written in place if it may be, each write still checked.
FileWriteResult WriteFileSafely(const QString &path, const std::function<bool(ByteSink &)> &writer);

} // namespace qel
