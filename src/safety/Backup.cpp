/*
 * Builds a backup's bytes in memory, names the backup and picks which old ones should go, without
 * touching a file itself. BackupSettingsFile replays the decoder's memory into a settings model
 * and serializes that model. BackupFileName and IsBackupFileName rest on the same fixed-width
 * pattern and have to change together. BackupsToRemove uses the latter to pass over foreign names
 * and hands back names for the caller to delete.
 */
#include "safety/Backup.h"

#include <algorithm>
#include <cstdio>

#include "comm/GetSend.h"
#include "files/SettingsFile.h"

namespace qel {

std::string BackupSettingsFile(int decoderType, int decoderSeries, const DecoderMemory &memory,
                               const CodeImage &image)
{
    // The same steps as a Get into a freshly started window: identification sets the type,
    // then the series, each followed by the type rule; then the memory is applied.
    const SettingsModel start = SettingsModel::Start();
    GetModel model;
    model.Settings = start.Settings;
    model.Users = start.Users;
    model.Settings.DecoderType = decoderType;
    model.TypeSeriesChanged();
    model.Settings.DecoderSeries = decoderSeries;
    model.TypeSeriesChanged();
    ApplyGet(model, memory, image, true, true);
    StringSink sink;
    WriteSettingsFile(sink, model.Settings, model.Users);
    return sink.Bytes;
}

std::string BackupFileName(const std::tm &when, int decoderType, int decoderSeries, int serial)
{
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d_QEL%d_series%d",
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                  when.tm_sec, decoderType + 1, decoderSeries + 1);
    std::string name = text;
    if (serial > 1)
        name += "_" + std::to_string(serial);
    return name + ".qel";
}

bool IsBackupFileName(std::string_view n)
{
    // dddd-dd-dd_dd-dd-dd_QEL?_series?[_k].qel
    constexpr std::string_view shape = "dddd-dd-dd_dd-dd-dd_QELd_seriesd";
    // The shape has 32 characters, so the shortest name has 36. This check also keeps the length
    // subtraction for rest from wrapping below zero.
    if (n.size() < shape.size() + 4 || n.substr(n.size() - 4) != ".qel")
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = n[i] >= '0' && n[i] <= '9';
        // A d in the shape stands for one digit, which works because none of its literal letters
        // is a d.
        if (shape[i] == 'd' ? !digit : n[i] != shape[i])
            return false;
    }
    const std::string_view rest = n.substr(shape.size(), n.size() - 4 - shape.size());
    if (rest.empty())
        return true;
    // An underscore and one to six digits: "_2" passes, "_" alone does not, and six digits still
    // fit an int when the serial is parsed.
    if (rest.size() < 2 || rest.size() > 7 || rest[0] != '_')
        return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> BackupsToRemove(std::vector<BackupEntry> backups, const std::string &current, int keep)
{
    backups.erase(std::remove_if(backups.begin(), backups.end(),
                                 [&](const BackupEntry &b) { return !IsBackupFileName(b.Name) || b.Name == current; }),
                  backups.end());
    // Newest first; within the same instant the later name first.
    std::sort(backups.begin(), backups.end(), [](const BackupEntry &a, const BackupEntry &b) {
        if (a.WrittenAt != b.WrittenAt)
            return a.WrittenAt > b.WrittenAt;
        return a.Name > b.Name;
    });
    // current was erased above but still takes a place: keep 200 with a current leaves 199 others.
    // The max turns the -1 of keep 0 with a current into 0 before the cast to unsigned.
    const std::size_t others = static_cast<std::size_t>(std::max(0, keep - (current.empty() ? 0 : 1)));
    std::vector<std::string> removed;
    for (std::size_t i = others; i < backups.size(); ++i)
        removed.push_back(backups[i].Name);
    return removed;
}

std::string BackupNotSavedText(const std::string &where, const std::string &why)
{
    return "The QEL's settings and users could not be saved as a backup:\n" + where +
           (why.empty() ? std::string() : "\n" + why) + "\n\nNothing was sent to the QEL.";
}

} // namespace qel
