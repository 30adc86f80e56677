#pragma once
// The one way this program writes a file. Every write is checked and the file is synced
// before it counts as written, so a full disk or a failing device is reported instead of
// leaving a short file that looks saved. Files that hold codes are private: a new file is
// created owner-only (0600) whatever the umask; a file that is replaced keeps its mode.
//
//     const FileWriteOutcome r = WriteFileChecked(path, [&](ByteSink &sink) {
//         return WriteSettingsFile(sink, settings, users);
//     });
//     if (!r.Ok()) ... r.Error says why
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace qel {

class ByteSink;

enum class FileWriteResult {
    Written,
    NotOpened,   // neither a temporary file nor the file itself could be opened
    WriteFailed, // a write fell short, or the file could not be synced or put in place
};

struct FileWriteOutcome {
    FileWriteResult Result = FileWriteResult::NotOpened;
    std::string Error; // the system's reason when not written
    bool Exists = false; // CreateFileChecked: the name was taken; nothing was touched
    bool Ok() const { return Result == FileWriteResult::Written; }
};

struct FileWriteOptions {
    // Writes past this many bytes in all fail as on a full disk; tests use it.
    std::size_t FailAfterBytes = static_cast<std::size_t>(-1);
};

using FileContent = std::function<bool(ByteSink &)>;

// Writes a whole file at path. A regular file (or a new name) is written to a temporary file
// beside it that replaces it only once every byte is written and synced; where the folder
// takes no temporary file the file itself is written in place, still checked. A link to a
// regular file replaces the file it points to, never the link. What is not a regular file
// (a FIFO, a device, a link to one) is written in place, never replaced. A folder is refused.
FileWriteOutcome WriteFileChecked(const std::filesystem::path &path, const FileContent &content,
                                  const FileWriteOptions &options = {});

// Creates path exclusively (never replacing anything, links included) as a private file and
// writes it whole; Exists is set when the name is taken. A failed write removes the file.
FileWriteOutcome CreateFileChecked(const std::filesystem::path &path, const FileContent &content,
                                   const FileWriteOptions &options = {});

// Makes dir and the folders above it that are missing, each owner-only (0700) whatever the
// umask; folders that exist are left as they are. Empty on success, else the reason.
std::string MakePrivateFolders(const std::filesystem::path &dir);

// The permission bits of path (not following a link), or -1 when it cannot be read.
int FileMode(const std::filesystem::path &path);

} // namespace qel
