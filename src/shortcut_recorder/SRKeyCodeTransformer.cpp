/*
 * Gives key codes names and finds the code for a name. transformedValue() tries a fixed table
 * first and then the keyboard layout; reverseTransformedValue() only searches a map built by
 * running transformedValue() over the codes 0 to 127. As that map depends on the layout, the
 * constructor registers an observer that rebuilds it on each layout change.
 */
#include "SRKeyCodeTransformer.h"

#include "SRModifierFlags.h"
#include "ztcore/ZTLocalizationCenter.h"
#include "ztcore/platform/ZTKeyboardLayout.h"

#include <QLocale>

SRKeyCodeTransformer *SRKeyCodeTransformer::s_sharedKeyCodeTransformer = nullptr;

SRKeyCodeTransformer::SRKeyCodeTransformer()
{
    // Set before the map is built below, which reaches the instance through this pointer. Calling
    // shared() there would re-enter the initialisation of its static local, which is undefined
    // behaviour.
    s_sharedKeyCodeTransformer = this;
    // Lives as long as the process, so it never leaves the observers.
    ZTKeyboardLayout::addChangeObserver([] { regenerateStringToKeyCodeMapping(); });
    regenerateStringToKeyCodeMapping();
}

SRKeyCodeTransformer &SRKeyCodeTransformer::shared()
{
    // Never deleted, so the pointer used by the layout observer stays valid even while other
    // statics are destroyed at exit.
    static SRKeyCodeTransformer *transformer = new SRKeyCodeTransformer;
    return *transformer;
}

const QHash<int, QString> &SRKeyCodeTransformer::keyCodeToStringDict()
{
    static const QHash<int, QString> names {
        {122, QStringLiteral("F1")},
        {120, QStringLiteral("F2")},
        {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},
        {96, QStringLiteral("F5")},
        {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},
        {100, QStringLiteral("F8")},
        {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")},
        {103, QStringLiteral("F11")},
        {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")},
        {107, QStringLiteral("F14")},
        {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")},
        {64, QStringLiteral("F17")},
        {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},
        {49, QStringLiteral("Space")}, // localised when asked for
        {51, QString(QChar(0x232B))},
        {117, QString(QChar(0x2326))},
        {71, QString(QChar(0x2327))},
        {123, QString(QChar(0x2190))},
        {124, QString(QChar(0x2192))},
        {126, QString(QChar(0x2191))},
        {125, QString(QChar(0x2193))},
        {119, QString(QChar(0x2198))},
        {115, QString(QChar(0x2196))},
        {53, QString(QChar(0x238B))},
        {121, QString(QChar(0x21DF))},
        {116, QString(QChar(0x21DE))},
        {36, QString(QChar(0x21A9))},
        {76, QString(QChar(0x2305))},
        {48, QString(QChar(0x21E5))},
        {114, QStringLiteral("?")},
    };
    return names;
}

const QList<int> &SRKeyCodeTransformer::padKeysArray()
{
    // Codes whose names are put into "Pad %@". Without that, a keypad digit and the same digit in
    // the main row would share one name, and the reverse map could hold only one of them.
    static const QList<int> padKeys {
        65, 67, 69, 75, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    return padKeys;
}

QHash<QString, int> &SRKeyCodeTransformer::stringToKeyCodeDict()
{
    static QHash<QString, int> map;
    return map;
}

QString SRKeyCodeTransformer::transformedValue(const QVariant &value) const
{
    bool isNumber = false;
    // The stored type is tested, not whether the value converts, so the string "36" gives no name.
    const int type = value.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Short
        || type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::UShort)
        isNumber = true;
    if (!isNumber)
        return {};
    // Key codes are 16-bit numbers.
    const qint16 keyCode = qint16(value.toLongLong());
    // The test comes after the cut to 16 bits: 65535 has become -1 and gets no name, while 65572
    // has become 36 and is named like it.
    if (keyCode < 0)
        return {};

    // A code in the table is not looked up in the layout. Of these names only Space is translated,
    // at each call.
    const auto fixed = keyCodeToStringDict().constFind(keyCode);
    if (fixed != keyCodeToStringDict().constEnd())
        return keyCode == 49 ? SRLocalizedString(*fixed) : *fixed;

    const bool isPadKey = padKeysArray().contains(keyCode);
    const ZTKeyboardLayout &layout = ZTKeyboardLayout::shared();
    // A key that types nothing (modifiers, F20) is named by its symbol.
    QString name = QLocale().toUpper(layout.character(keyCode));
    if (name.isEmpty())
        name = layout.symbolName(keyCode);
    if (name.isEmpty())
        return {};
    if (isPadKey) {
        return ZTLocalizationCenter::fillPlaceholders(
            SRLocalizedString(QStringLiteral("Pad %@")), {name});
    }
    return name;
}

QVariant SRKeyCodeTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    // The text must equal what transformedValue() gave at the last rebuild, including case and
    // language: "a" is not found where the map holds "A".
    const auto found = stringToKeyCodeDict().constFind(value.toString());
    if (found == stringToKeyCodeDict().constEnd())
        return {};
    return *found;
}

void SRKeyCodeTransformer::reloadCache()
{
    regenerateStringToKeyCodeMapping();
}

void SRKeyCodeTransformer::regenerateStringToKeyCodeMapping()
{
    QHash<QString, int> &map = stringToKeyCodeDict();
    // Emptied first, or names from the previous layout would still be found.
    map.clear();
    // Can be called before the instance exists; the map then stays empty until the constructor
    // fills it.
    if (!s_sharedKeyCodeTransformer)
        return;
    // The codes run upwards and insert() replaces an earlier entry, so the direction of this loop
    // decides which of two codes with the same name is kept.
    for (int keyCode = 0; keyCode < 128; ++keyCode) {
        const QString name = s_sharedKeyCodeTransformer->transformedValue(keyCode);
        if (!name.isEmpty())
            map.insert(name, keyCode);
    }
}
