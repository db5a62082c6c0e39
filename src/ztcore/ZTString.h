#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Text helpers shared by the services. Reading numbers never follows the user's
// locale.
namespace ZTString {

// The text without the prefix (or suffix) when it has it, else the text unchanged.
// Case-sensitive; only one occurrence is removed.
QString deletingPrefix(const QString &text, QStringView prefix);
QString deletingSuffix(const QString &text, QStringView suffix);

// The integer at the start of the text: leading blanks are skipped, then an
// optional sign and ASCII digits, up to the first other character ("12abc" is 12,
// "2.9" is 2, " -7" is -7). No digits gives 0; beyond the 64-bit range the value
// is clamped to its end.
qint64 integerValue(QStringView text);

// The decimal number at the start of the text, read with a point as separator
// whatever the locale: leading blanks, an optional sign, digits with an optional
// fraction and exponent ("1.5abc" is 1.5, "1,5" is 1). No number, or one that is
// not finite (also "inf", "nan", "1e999"), gives 0.
double doubleValue(QStringView text);

// Whether the text contains the other text, ignoring case. An empty text to look
// for is contained nowhere.
bool containsCaseInsensitive(const QString &text, const QString &other);

// The text percent-escaped as UTF-8: everything but the RFC 3986 unreserved
// characters (ASCII letters and digits, "-", ".", "_", "~") becomes %XX, so it can
// stand in any part of a URL and in a form body.
QString encodingIllegalURLCharacters(const QString &text);

QByteArray utf8Data(const QString &text);

// The most characters of a name that the screen shows. Laying a text out costs
// time by its length, and a service may send a name of megabytes; a project's
// path is made of its names, each cut on its own.
inline constexpr qsizetype maximumShownLength = 150;

// A name as menus, lists, titles, alerts and notifications show it: whole up to
// maximumShownLength characters, else its start and an ellipsis in that room,
// never half of a surrogate pair. Only what is drawn is cut; the stored name
// stays whole.
QString elided(const QString &text);

// The 32-bit four-character code of a text of exactly four Latin-1 characters,
// the first character in the most significant byte ("abcd" is 0x61626364). Any
// other text gives 0.
quint32 fourCharCodeValue(QStringView text);

} // namespace ZTString
