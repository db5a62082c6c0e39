/*
 * Converts modifier flags between the Cocoa, Carbon and Qt encodings and writes key combinations
 * as text. Cocoa and Carbon flags are converted through one table used in both directions; Qt
 * modifiers have their own pair of functions. Modifier text is built in one place, from Carbon
 * flags, so the Cocoa variants convert first. Key names come from SRKeyCodeTransformer and are
 * appended to it.
 */
#include "SRModifierFlags.h"

#include "SRKeyCodeTransformer.h"
#include "ztcore/ZTLocalizationCenter.h"
#include "ztcore/platform/ZTKeyboardLayout.h"

#include <QCoreApplication>
#include <QLocale>

#include <array>

namespace {

// Joins the two bits that stand for the same modifier. Both converters walk the table, so a new
// row serves both directions.
struct FlagPair {
    quint64 cocoa;
    quint32 carbon;
};

constexpr std::array flagPairs {
    FlagPair {SRCocoaFlag::command, SRCarbonFlag::command},
    FlagPair {SRCocoaFlag::option, SRCarbonFlag::option},
    FlagPair {SRCocoaFlag::control, SRCarbonFlag::control},
    FlagPair {SRCocoaFlag::shift, SRCarbonFlag::shift},
    FlagPair {SRCocoaFlag::function, SRCarbonFlag::function},
};

const QString shortcutRecorderBundle = QStringLiteral("ShortcutRecorder");

} // namespace

// Bits without a row in the table are dropped, here and in the opposite direction, so a round trip
// keeps just the modifiers listed there.
quint64 SRCarbonToCocoaFlags(quint32 carbonFlags)
{
    quint64 cocoaFlags = 0;
    for (const FlagPair &pair : flagPairs) {
        if (carbonFlags & pair.carbon)
            cocoaFlags |= pair.cocoa;
    }
    return cocoaFlags;
}

quint32 SRCocoaToCarbonFlags(quint64 cocoaFlags)
{
    quint32 carbonFlags = 0;
    for (const FlagPair &pair : flagPairs) {
        if (cocoaFlags & pair.cocoa)
            carbonFlags |= pair.carbon;
    }
    return carbonFlags;
}

// Ctrl becomes control and Meta becomes command, by name. Other Qt modifiers, such as the keypad
// one, are ignored.
quint64 SRCocoaFlagsForQtModifiers(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= SRCocoaFlag::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= SRCocoaFlag::control;
    if (modifiers & Qt::AltModifier)
        flags |= SRCocoaFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= SRCocoaFlag::command;
    return flags;
}

// The function flag has no Qt modifier here: function with shift gives shift alone, and converting
// back does not restore it.
Qt::KeyboardModifiers SRQtModifiersForCocoaFlags(quint64 cocoaFlags)
{
    Qt::KeyboardModifiers modifiers;
    if (cocoaFlags & SRCocoaFlag::shift)
        modifiers |= Qt::ShiftModifier;
    if (cocoaFlags & SRCocoaFlag::control)
        modifiers |= Qt::ControlModifier;
    if (cocoaFlags & SRCocoaFlag::option)
        modifiers |= Qt::AltModifier;
    if (cocoaFlags & SRCocoaFlag::command)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

QString SRLocalizedString(const QString &english)
{
    return ZTLocalizationCenter::shared().localizedString(english, {}, shortcutRecorderBundle);
}

QString SRStringForKeyCode(qint64 keyCode)
{
    // Tested at full width, because the transformer cuts the code to 16 bits: -65500 would turn
    // into 36 there and get a name.
    if (keyCode < 0)
        return {};
    return SRKeyCodeTransformer::shared().transformedValue(QVariant(keyCode));
}

// The order of the tests fixes the order of the names, whatever the bits' values. Each name brings
// its own plus sign, so a key name can follow directly. The function flag adds no text, so
// combinations with and without it read the same.
QString SRStringForCarbonModifierFlags(quint32 carbonFlags)
{
    // As this desktop and Qt's own menus write them: "Ctrl+Alt+Shift+Meta+",
    // in Qt's translations of the names.
    QString names;
    const auto add = [&names](const char *name) {
        names += QCoreApplication::translate("QShortcut", name) + QLatin1Char('+');
    };
    if (carbonFlags & SRCarbonFlag::control)
        add("Ctrl");
    if (carbonFlags & SRCarbonFlag::option)
        add("Alt");
    if (carbonFlags & SRCarbonFlag::shift)
        add("Shift");
    if (carbonFlags & SRCarbonFlag::command)
        add("Meta");
    return names;
}

QString SRStringForCocoaModifierFlags(quint64 cocoaFlags)
{
    return SRStringForCarbonModifierFlags(SRCocoaToCarbonFlags(cocoaFlags));
}

// Control and shift with code 36 give "Ctrl+Shift+" followed by the return arrow, if the names are
// not translated. With code -1 only "Ctrl+Shift+" is left, including the last plus sign.
QString SRStringForCarbonModifierFlagsAndKeyCode(quint32 carbonFlags, qint64 keyCode)
{
    return SRStringForCarbonModifierFlags(carbonFlags) + SRStringForKeyCode(keyCode);
}

QString SRStringForCocoaModifierFlagsAndKeyCode(quint64 cocoaFlags, qint64 keyCode)
{
    return SRStringForCocoaModifierFlags(cocoaFlags) + SRStringForKeyCode(keyCode);
}

QString SRReadableStringForCarbonModifierFlagsAndKeyCode(quint32 carbonFlags, qint64 keyCode)
{
    // Messages name a combination as the recorder and the menus show it.
    return SRStringForCarbonModifierFlagsAndKeyCode(carbonFlags, keyCode);
}

QString SRReadableStringForCocoaModifierFlagsAndKeyCode(quint64 cocoaFlags, qint64 keyCode)
{
    return SRReadableStringForCarbonModifierFlagsAndKeyCode(
        SRCocoaToCarbonFlags(cocoaFlags), keyCode);
}

// Unlike SRStringForKeyCode(), this asks the layout first and takes shift into account, so a key
// that types something is given by its character, without "Pad" or a name from the fixed table. Of
// the flags only shift has an effect.
QString SRCharacterForKeyCodeAndCocoaFlags(qint64 keyCode, quint64 cocoaFlags)
{
    const QString character =
        ZTKeyboardLayout::shared().character(keyCode, cocoaFlags & SRCocoaFlag::shift);
    // A key that types nothing falls back to its name, which can still be empty.
    if (character.isEmpty())
        return SRStringForKeyCode(keyCode);
    // Upper case makes a letter key read the same with and without shift, while a digit key can
    // still give another sign with shift.
    return QLocale().toUpper(character);
}

QString SRCharacterForKeyCodeAndCarbonFlags(qint64 keyCode, quint32 carbonFlags)
{
    return SRCharacterForKeyCodeAndCocoaFlags(keyCode, SRCarbonToCocoaFlags(carbonFlags));
}
