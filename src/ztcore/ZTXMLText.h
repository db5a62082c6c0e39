#pragma once

#include <QString>

// XML written as a service's document fixes it, byte for byte, where ZTXMLElement's
// own output (its declaration, its empty elements) would differ: inserted text
// escapes only the three characters that would break the markup, and leaves out
// what XML cannot carry, so whatever the user typed the document stays well-formed.
class ZTXMLText {
public:
    // The declaration as these services' own clients write it, the encoding in lower case.
    static inline const QString declaration =
        QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>)");

    // The text with "&", "<" and ">" escaped and without what XML cannot carry.
    static QString escaped(const QString &text);
    // The text without the characters XML cannot carry (control characters, lone
    // surrogates).
    static QString xmlCharacters(const QString &text);
    // "<name>text</name>", the text escaped.
    static QString element(const QString &name, const QString &text);
};
