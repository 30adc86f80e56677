#include "files/FileWriter.h"

#include <QFile>
#include <QSaveFile>

#include "files/SettingsFile.h"

namespace qel {

namespace {

class DeviceSink : public ByteSink {
public:
    explicit DeviceSink(QIODevice &device) : device_(device) {}
    std::size_t Write(std::string_view bytes) override
    {
        const qint64 n = device_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }

private:
    QIODevice &device_;
};

} // namespace

FileWriteResult WriteFileSafely(const QString &path, const std::function<bool(ByteSink &)> &writer)
{
    // Unbuffered, so each line is one write whose count is checked: a buffered flush at
    // commit can end short on a full disk and still be committed.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        DeviceSink sink(file);
        if (!writer(sink)) {
            file.cancelWriting();
            file.commit(); // drops the temporary file
            return FileWriteResult::WriteFailed;
        }
        return file.commit() ? FileWriteResult::Written : FileWriteResult::WriteFailed;
    }

    // No temporary file: the file itself, if it may be written. A failure part-way leaves it
    // partly written, as any program writing in place would.
    QFile direct(path);
    if (!direct.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return FileWriteResult::NotOpened;
    DeviceSink sink(direct);
    const bool written = writer(sink);
    direct.close();
    return written && direct.error() == QFileDevice::NoError ? FileWriteResult::Written
                                                             : FileWriteResult::WriteFailed;
}

} // namespace qel
