/*
 * Carries the print preferences between a QSettings store and a PrintPreferences value, and turns
 * the stored font fields into a QFont and back. Reading goes key by key over default values: a
 * missing or unusable entry leaves its default and does not disturb the others. Writing leaves out
 * the printer or the orientation when the caller asks for that, so what the store holds for them
 * stays as it is.
 */
#include "print/PrintPreferences.h"

#include <QSettings>
#include <limits>

namespace qel {

namespace {

// Stores that keep a value's type (the registry, property lists). An INI file keeps only
// text, so there a number is stored as its digits.
bool KeepsTypes(const QSettings &store)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return store.format() == QSettings::NativeFormat;
#else
    // On other systems NativeFormat is itself a text file in INI style, so numbers come back as
    // strings there.
    Q_UNUSED(store);
    return false;
#endif
}

// On false, out keeps its value, so callers pass in the default and may ignore the result. A
// missing key has no valid type and ends in the default case.
bool ReadInt(const QSettings &store, const char *key, int &out)
{
    const QVariant v = store.value(QLatin1String(key));
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // A DWORD holds 32 bits; the registry reader gives it back signed.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<quint32>::max())
            return false;
        // Signed and unsigned readings of the same 32 bits meet here: 4294967295 and -1 both give
        // -1.
        out = static_cast<int>(static_cast<quint32>(n));
        return true;
    }
    case QMetaType::QString: {
        // Where types are kept, a text under a number's key is the wrong type and counts as
        // missing, even if it holds digits.
        if (KeepsTypes(store))
            return false;
        bool ok = false;
        const int n = v.toString().toInt(&ok, 10);
        if (ok)
            out = n;
        return ok;
    }
    default:
        return false;
    }
}

bool ReadString(const QSettings &store, const char *key, QString &out)
{
    const QVariant v = store.value(QLatin1String(key));
    // The type is tested because toString() would also turn a number into text.
    if (v.typeId() != QMetaType::QString)
        return false;
    out = v.toString();
    return true;
}

void ReadFlag(const QSettings &store, const char *key, int &out)
{
    // Any number but 0 becomes 1, so 5 and -1 both read as 1; a missing key leaves the default.
    int n = 0;
    if (ReadInt(store, key, n))
        out = n != 0 ? 1 : 0;
}

} // namespace

// FontStyle is a sum of bits, as FontStyleBits builds it: 5 is 1 + 4, bold and underlined. Higher
// bits are ignored. FontSize must be above 0, which ReadPreferences sees to for stored values.
QFont ReportFont(const PrintPreferences &p)
{
    QFont f(p.FontName);
    f.setPointSize(p.FontSize);
    f.setBold((p.FontStyle & 1) != 0);
    f.setItalic((p.FontStyle & 2) != 0);
    f.setUnderline((p.FontStyle & 4) != 0);
    f.setStrikeOut((p.FontStyle & 8) != 0);
    return f;
}

int FontStyleBits(const QFont &f)
{
    return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) |
           (f.strikeOut() ? 8 : 0);
}

void StoreReportFont(PrintPreferences &p, const QFont &f)
{
    p.FontName = f.family();
    p.FontSize = f.pointSize() > 0 ? f.pointSize() : qRound(f.pointSizeF());
    p.FontStyle = FontStyleBits(f);
}

LoadedPreferences ReadPreferences(QSettings &store)
{
    LoadedPreferences l;
    PrintPreferences &p = l.prefs;
    // A store that reports an error is not read at all: the result is all defaults, with
    // portraitRead false.
    if (store.status() != QSettings::NoError)
        return l;
    ReadString(store, "SettingsPrinter", l.storedPrinter);
    ReadInt(store, "TopMargin", p.TopMargin);
    ReadInt(store, "BottomMargin", p.BottomMargin);
    ReadInt(store, "LeftMargin", p.LeftMargin);
    ReadInt(store, "RightMargin", p.RightMargin);
    int portrait = 0;
    // ReadFlag would not tell whether the key was there. PrintCommands needs to know, since
    // without a stored value it takes the selected printer's orientation.
    if (ReadInt(store, "Portrait", portrait)) {
        p.Portrait = portrait != 0 ? 1 : 0;
        l.portraitRead = true;
    }
    ReadFlag(store, "PrintDecoderSettings", p.PrintDecoderSettings);
    ReadFlag(store, "PrintUserCodes", p.PrintUserCodes);
    ReadFlag(store, "PrintBlankCodes", p.PrintBlankCodes);
    ReadString(store, "FontName", p.FontName);
    int size = 0;
    // A font of no size cannot be laid out: such a value counts as missing.
    if (ReadInt(store, "FontSize", size) && size > 0)
        p.FontSize = size;
    ReadInt(store, "FontStyle", p.FontStyle);
    return l;
}

void WritePreferences(QSettings &store, const PrintPreferences &p, const QString &printerName,
                      PrinterValues write)
{
    // A skipped key is neither written nor removed, so an orientation never stored stays absent.
    if (write.printer)
        store.setValue(QStringLiteral("SettingsPrinter"), printerName);
    store.setValue(QStringLiteral("TopMargin"), p.TopMargin);
    store.setValue(QStringLiteral("BottomMargin"), p.BottomMargin);
    store.setValue(QStringLiteral("LeftMargin"), p.LeftMargin);
    store.setValue(QStringLiteral("RightMargin"), p.RightMargin);
    if (write.portrait)
        store.setValue(QStringLiteral("Portrait"), p.Portrait != 0 ? 1 : 0);
    store.setValue(QStringLiteral("PrintDecoderSettings"), p.PrintDecoderSettings != 0 ? 1 : 0);
    store.setValue(QStringLiteral("PrintUserCodes"), p.PrintUserCodes != 0 ? 1 : 0);
    store.setValue(QStringLiteral("PrintBlankCodes"), p.PrintBlankCodes != 0 ? 1 : 0);
    store.setValue(QStringLiteral("FontName"), p.FontName);
    store.setValue(QStringLiteral("FontSize"), p.FontSize);
    store.setValue(QStringLiteral("FontStyle"), p.FontStyle);
    // Writes the changes out now instead of leaving them to a later moment.
    store.sync();
}

} // namespace qel
