#include "files/CheckedFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "files/SettingsFile.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using ssize_type = int;
int sysOpen(const fs::path &p, int flags, int mode) { return _wopen(p.c_str(), flags | _O_BINARY, mode); }
ssize_type sysWrite(int fd, const char *data, std::size_t n)
{
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int sysSync(int fd) { return _commit(fd); }
int sysClose(int fd) { return _close(fd); }
int sysPid() { return _getpid(); }
constexpr int CloseOnExec = 0;
constexpr int NoFollow = 0;
constexpr int NoTty = 0;
#else
using ssize_type = ssize_t;
int sysOpen(const fs::path &p, int flags, int mode) { return ::open(p.c_str(), flags, mode); }
ssize_type sysWrite(int fd, const char *data, std::size_t n) { return ::write(fd, data, n); }
int sysSync(int fd) { return ::fsync(fd); }
int sysClose(int fd) { return ::close(fd); }
int sysPid() { return static_cast<int>(::getpid()); }
constexpr int CloseOnExec = O_CLOEXEC;
constexpr int NoFollow = O_NOFOLLOW;
constexpr int NoTty = O_NOCTTY;
#endif

std::string reason(int error) { return std::strerror(error); }

// Each Write goes to the file at once and is checked; a short or failed write stops there
// and keeps the reason.
class FdSink : public ByteSink {
public:
    FdSink(int fd, std::size_t failAfter) : fd_(fd), failAfter_(failAfter) {}
    std::size_t Write(std::string_view bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size() && Error == 0) {
            std::size_t want = bytes.size() - done;
            if (written_ >= failAfter_) {
                Error = ENOSPC;
                break;
            }
            want = std::min(want, failAfter_ - written_);
            const ssize_type n = sysWrite(fd_, bytes.data() + done, want);
            if (n < 0) {
                if (errno != EINTR)
                    Error = errno;
                continue;
            }
            if (n == 0) {
                Error = EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        }
        return done;
    }
    int Error = 0;

private:
    int fd_;
    std::size_t failAfter_;
    std::size_t written_ = 0;
};

FileWriteOutcome failed(FileWriteResult result, int error)
{
    FileWriteOutcome r;
    r.Result = result;
    r.Error = reason(error ? error : EIO);
    return r;
}

// Writes the content to an open descriptor, syncs it when it is a file and closes it.
// The descriptor is closed in every case.
FileWriteOutcome fill(int fd, const FileContent &content, const FileWriteOptions &options, bool sync)
{
    FdSink sink(fd, options.FailAfterBytes);
    const bool whole = content(sink);
    int error = sink.Error;
    if (whole && error == 0 && sync && sysSync(fd) != 0)
        error = errno;
    if (sysClose(fd) != 0 && error == 0 && whole)
        error = errno;
    if (!whole && error == 0)
        error = EIO; // the writer stopped on its own
    if (error)
        return failed(FileWriteResult::WriteFailed, error);
    return {FileWriteResult::Written, {}, false};
}

void syncFolder(const fs::path &dir)
{
#ifndef _WIN32
    // The rename or the new name is only durable once the folder is; best effort, as some
    // file systems refuse to sync a folder.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)dir;
#endif
}

bool putInPlace(const fs::path &from, const fs::path &to, int &error)
{
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = EACCES;
    return false;
#else
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = errno;
    return false;
#endif
}

struct Target {
    fs::path path;     // the file that is written: links followed
    bool exists = false;
    bool regular = false;
    bool folder = false;
    int mode = 0600;
#ifndef _WIN32
    uid_t uid = 0;
    gid_t gid = 0;
#endif
};

// Follows links one at a time, so a link whose target does not exist yet names the file
// that is to be created, as for any other program writing through it.
bool resolve(const fs::path &path, Target &t, int &error)
{
    t.path = path;
#ifdef _WIN32
    const std::wstring w = path.native();
    if (w.rfind(L"\\\\.\\", 0) == 0 || _wcsicmp(w.c_str(), L"NUL") == 0) {
        t.exists = true;
        return true;
    }
    struct _stat64 st {};
    if (_wstat64(w.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = errno;
            return false;
        }
        return true;
    }
    t.exists = true;
    t.folder = (st.st_mode & _S_IFMT) == _S_IFDIR;
    t.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    return true;
#else
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(t.path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const fs::path next = fs::read_symlink(t.path, ec);
            if (ec) {
                error = ec.value();
                return false;
            }
            t.path = next.is_absolute() ? next : t.path.parent_path() / next;
            continue;
        }
        t.exists = true;
        t.folder = S_ISDIR(st.st_mode);
        t.regular = S_ISREG(st.st_mode);
        t.mode = static_cast<int>(st.st_mode & 07777);
        t.uid = st.st_uid;
        t.gid = st.st_gid;
        return true;
    }
    error = ELOOP;
    return false;
#endif
}

// A name beside the target that no other writer uses: this process's id and a counter.
int openTemporary(const fs::path &target, fs::path &temp, int &error)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + target.filename().string() + "." + std::to_string(sysPid()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        temp = target.parent_path() / name;
        const int fd = sysOpen(temp, O_WRONLY | O_CREAT | O_EXCL | CloseOnExec | NoFollow, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

void makePrivate(int fd, const Target &t)
{
#ifndef _WIN32
    // The umask does not decide who reads codes: a new file is the owner's alone, a replaced
    // one keeps the mode (and, where allowed, the owner) it had.
    if (t.exists && t.regular) {
        if (::fchown(fd, t.uid, t.gid) != 0) {
            // Only an administrator may give a file away; the file stays the writer's.
        }
        ::fchmod(fd, static_cast<mode_t>(t.mode));
    } else {
        ::fchmod(fd, 0600);
    }
#else
    (void)fd;
    (void)t;
#endif
}

} // namespace

FileWriteOutcome WriteFileChecked(const fs::path &path, const FileContent &content, const FileWriteOptions &options)
{
    Target t;
    int error = 0;
    if (!resolve(path, t, error))
        return failed(FileWriteResult::NotOpened, error);
    if (t.folder) {
        FileWriteOutcome r;
        r.Error = "it is a folder";
        return r;
    }
    if (t.exists && !t.regular) {
        // A pipe or a device: written where it is. Replacing it would lose the device or the
        // reader at the other end.
        const int fd = sysOpen(t.path, O_WRONLY | CloseOnExec | NoTty, 0);
        if (fd < 0)
            return failed(FileWriteResult::NotOpened, errno);
        return fill(fd, content, options, false);
    }

    fs::path temp;
    const int fd = openTemporary(t.path, temp, error);
    if (fd >= 0) {
        makePrivate(fd, t);
        FileWriteOutcome r = fill(fd, content, options, true);
        if (r.Ok() && !putInPlace(temp, t.path, error))
            r = failed(FileWriteResult::WriteFailed, error);
        if (!r.Ok()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return r;
        }
        syncFolder(t.path.parent_path());
        return r;
    }

    // The folder takes no new file (read-only, or the name at the length limit): the file
    // itself, when it may be written, each write still checked. A failure part-way leaves it
    // partly written, as with any program writing in place.
    const int direct = sysOpen(t.path, O_WRONLY | O_CREAT | O_TRUNC | CloseOnExec | NoTty, 0600);
    if (direct < 0)
        return failed(FileWriteResult::NotOpened, errno);
    if (!t.exists)
        makePrivate(direct, t);
    return fill(direct, content, options, true);
}

FileWriteOutcome CreateFileChecked(const fs::path &path, const FileContent &content, const FileWriteOptions &options)
{
    const int fd = sysOpen(path, O_WRONLY | O_CREAT | O_EXCL | CloseOnExec | NoFollow | NoTty, 0600);
    if (fd < 0) {
        FileWriteOutcome r = failed(FileWriteResult::NotOpened, errno);
        r.Exists = errno == EEXIST;
        return r;
    }
    makePrivate(fd, Target{});
    FileWriteOutcome r = fill(fd, content, options, true);
    if (!r.Ok()) {
        std::error_code ec;
        fs::remove(path, ec);
        return r;
    }
    syncFolder(path.parent_path());
    return r;
}

std::string MakePrivateFolders(const fs::path &dir)
{
    if (dir.empty())
        return "no folder";
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return {};
    // No "exists but is not a folder" test here: another program (a second qelctl) may be
    // creating the same folder right now; mkdir's EEXIST and the final test settle it.
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (std::string why = MakePrivateFolders(parent); !why.empty())
            return why;
    }
#ifdef _WIN32
    if (_wmkdir(dir.c_str()) != 0 && errno != EEXIST)
        return reason(errno);
#else
    if (::mkdir(dir.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            return reason(errno);
    } else {
        ::chmod(dir.c_str(), 0700); // the umask may have taken bits away, never added
    }
#endif
    return fs::is_directory(dir, ec) ? std::string() : std::string("not a folder");
}

int FileMode(const fs::path &path)
{
#ifdef _WIN32
    struct _stat64 st {};
    if (_wstat64(path.c_str(), &st) != 0)
        return -1;
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return -1;
#endif
    return static_cast<int>(st.st_mode & 07777);
}

} // namespace qel
