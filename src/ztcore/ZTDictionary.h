#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Readers over QVariant trees: replies parsed by QJsonDocument::toVariant() (objects
// as QVariantMap, arrays as QVariantList, whole numbers as qlonglong) and property
// lists.
//
// Key paths are bracketed steps, "[result][items][0][id]": on an object a step is a
// member name, on an array a step of ASCII digits is an index. A missing member, an
// index out of range, a step into a value of another kind or a malformed path gives
// nothing. JSON null counts as absent everywhere.
//
// Truth rules of the scalar reads, the same for members and key paths:
// - integer: whole numbers as they are; other numbers truncated toward zero (1.9 is
//   1; NaN is 0; beyond the 64-bit range clamped); booleans 1 and 0; text through
//   ZTString::integerValue ("12abc" is 12, "abc" is 0).
// - double: finite numbers (others are 0); booleans 1 and 0; text through
//   ZTString::doubleValue.
// - boolean: booleans; finite numbers other than 0; text "true" or "yes" in any case, or
//   text whose integerValue is not 0 ("1", "-2"); everything else is false.
// - string (key paths): text unchanged; whole numbers in exact decimal; other numbers
//   in the shortest text that reads back the same (1.0 is "1", 0.1 is "0.1");
//   booleans "true" and "false". Objects, arrays, null and other kinds give nothing.
// Members read with a *ForKey function give false, 0 or 0.0 when absent or of
// another kind (an object, an array, null).
namespace ZTDictionary {

std::optional<QVariant> valueForKeyPath(const QVariant &root, const QString &keyPath);
std::optional<QString> stringForKeyPath(const QVariant &root, const QString &keyPath);
// Nothing when absent, or an object or array; otherwise the integer rule above.
std::optional<qint64> integerForKeyPath(const QVariant &root, const QString &keyPath);
std::optional<QVariantMap> dictionaryForKeyPath(const QVariant &root, const QString &keyPath);
// An array whose every element is an object; nothing otherwise. An empty array is
// an empty list.
std::optional<QList<QVariantMap>> arrayOfDictionariesForKeyPath(
    const QVariant &root, const QString &keyPath);
// The value at the first of the paths that gives one.
std::optional<QVariant> firstNonNilValue(const QVariant &root, const QStringList &keyPaths);

// The elements of an array; anything else gives none (QVariant::toList() would
// split a text into characters, which no property list can store).
QVariantList arrayValue(const QVariant &value);

bool booleanForKey(const QVariantMap &dictionary, const QString &key);
qint64 integerForKey(const QVariantMap &dictionary, const QString &key);
double doubleForKey(const QVariantMap &dictionary, const QString &key);

// The same rules applied to one value.
bool booleanValue(const QVariant &value);
qint64 integerValue(const QVariant &value);
double doubleValue(const QVariant &value);
std::optional<QString> stringValue(const QVariant &value);

// The members as a query text, "key=value" pairs joined by "&", keys and values
// percent-escaped as ZTString::encodingIllegalURLCharacters does. Pairs come in
// ascending order of their keys (UTF-16 code units), so the text is the same for
// the same members. Values are written as description() writes them.
QString urlQueryString(const QVariantMap &dictionary);
// The fields as a form or query text in the order given, each key and value
// percent-escaped the same way; for servers that read their fields in order.
QString orderedURLQueryString(const QList<std::pair<QString, QString>> &fields);

// The text form of a value: what stringValue() gives for text, numbers and booleans
// ("42", "1.5", "true"), "null" for JSON null, compact JSON for objects and arrays,
// and Qt's conversion to text for other kinds.
QString description(const QVariant &value);
// description() of the value, or the default text when there is none (an absent
// optional or an invalid QVariant).
QString descriptionWithDefaultValue(
    const std::optional<QVariant> &value, const QString &defaultValue = QStringLiteral("nil"));

} // namespace ZTDictionary
