#pragma once
// What the window tests of backups, send checks and history share: the data folder and the
// preferences in temporary folders, the backups folder inside them, and a window with a
// simulated decoder on an in-process line.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/MainWindow.h"
#include "print/PrintPreferences.h"
#include "safety/BackupFolder.h"
#include "sim/SimulatedLink.h"

namespace qeltest {

struct SafetyWindowFixture {
    QTemporaryDir data, config;
    QString backups;
    qel::MainWindow *main = nullptr;
    std::unique_ptr<qel::sim::DecoderSimulator> decoder;
    std::unique_ptr<qel::sim::SimulatedLink> line;

    // Never the user's own folders.
    void UsePrivateFolders()
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const QString ini = config.filePath("prefs.ini");
        qel::SetPreferencesStoreFactory([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        backups = qel::BackupFolder::DefaultDir();
    }

    // The window goes first: it holds a pointer to the line.
    void CloseWindow()
    {
        delete main;
        main = nullptr;
        line.reset();
        decoder.reset();
    }
};

} // namespace qeltest
