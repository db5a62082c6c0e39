#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

// Turns key codes into key names and back. Keys with a fixed name (function
// keys, arrows, Return, ...) keep it; all others are named by what they type on
// the layout in use at the moment of the call, keypad keys as "Pad %@".
//
// Main thread only.
class SRKeyCodeTransformer {
public:
    // The one instance, created on first use.
    static SRKeyCodeTransformer &shared();

    SRKeyCodeTransformer(const SRKeyCodeTransformer &) = delete;
    SRKeyCodeTransformer &operator=(const SRKeyCodeTransformer &) = delete;

    // The name of a key code (a number); empty for anything else, a negative
    // code or a key that has no name.
    QString transformedValue(const QVariant &value) const;
    // The key code (an int) of a name among codes 0 to 127; invalid for anything
    // else. Names the layout gives twice go to the higher code.
    QVariant reverseTransformedValue(const QVariant &value) const;

    // Rebuilds the reverse map (the layout changed).
    void reloadCache();
    static void regenerateStringToKeyCodeMapping();

    static const QHash<int, QString> &keyCodeToStringDict();
    static const QList<int> &padKeysArray();

private:
    SRKeyCodeTransformer();
    ~SRKeyCodeTransformer() = default;

    static QHash<QString, int> &stringToKeyCodeDict();
    static SRKeyCodeTransformer *s_sharedKeyCodeTransformer;
};
