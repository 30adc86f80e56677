// The settings store of the preferences, apart from the report font's code: qelctl opens it
// for the backup folder without loading Qt's drawing library.
#include <QSettings>

#include "print/PrintPreferences.h"

namespace qel {

namespace {

PreferencesStoreFactory &Factory()
{
    static PreferencesStoreFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<QSettings> OpenPreferencesStore()
{
    if (Factory())
        return Factory()();
#if defined(Q_OS_WIN)
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\VELOR\\Dantry\\RUXs4-QEL"),
        QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("VELOR"), QStringLiteral("Dantry/RUXs4-QEL"));
#endif
}

void SetPreferencesStoreFactory(PreferencesStoreFactory factory) { Factory() = std::move(factory); }

} // namespace qel
