#pragma once
// The print preferences: held in memory for the run and kept between runs in the user's
// native settings store (on Windows the key HKEY_CURRENT_USER\Software\VELOR\Dantry\RUXs4-QEL
// with REG_SZ and REG_DWORD values).
#include <QFont>
#include <QString>
#include <functional>
#include <memory>

class QSettings;

namespace qel {

struct PrintPreferences {
    QString SettingsPrinter; // in memory the selection is the printer object's own
    int TopMargin = 10;      // whole millimetres
    int BottomMargin = 10;
    int LeftMargin = 10;
    int RightMargin = 10;
    int Portrait = 1;
    int PrintDecoderSettings = 1;
    int PrintUserCodes = 1;
    int PrintBlankCodes = 0;
    QString FontName = QStringLiteral("Arial");
    int FontSize = 10;  // points
    int FontStyle = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out

    bool operator==(const PrintPreferences &) const = default;
};

// Style bits to a font and back.
QFont ReportFont(const PrintPreferences &prefs);
void StoreReportFont(PrintPreferences &prefs, const QFont &font);
int FontStyleBits(const QFont &font);

struct LoadedPreferences {
    PrintPreferences prefs;
    QString storedPrinter;     // SettingsPrinter as stored, empty when missing
    bool portraitRead = false; // false: Portrait follows the printer's orientation
};

// Reads the twelve values that exist with their type; a missing value, or one stored with
// another type, leaves the default.
LoadedPreferences ReadPreferences(QSettings &store);
// The two values that follow the printer; one never taken from it in a run keeps what is
// stored (or stays absent, and is taken from the printer again when next needed).
struct PrinterValues {
    bool printer = true;  // SettingsPrinter
    bool portrait = true; // Portrait
};

// Writes the twelve values (the two above when asked), strings as strings and every number and
// flag as a 32-bit integer.
void WritePreferences(QSettings &store, const PrintPreferences &prefs, const QString &printerName,
                      PrinterValues write = {});

// The store the program uses. Tests replace it so that no run touches the user's own.
using PreferencesStoreFactory = std::function<std::unique_ptr<QSettings>()>;
std::unique_ptr<QSettings> OpenPreferencesStore();
void SetPreferencesStoreFactory(PreferencesStoreFactory factory); // empty: the native store

} // namespace qel
