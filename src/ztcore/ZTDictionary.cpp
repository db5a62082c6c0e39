/*
 * Reads values out of nested QVariant data and converts them to the type the caller wants.
 * valueForKeyPath() splits a path such as "[items][0][name]" into steps and follows them one
 * container at a time; the other key path methods build on it and return nothing when the value is
 * missing or has the wrong shape. The plain boolean, integer and double conversions give false or
 * 0 instead. kindOf() folds Qt's many types into a few kinds on which these conversions branch.
 * description() turns values into text, also for URL queries.
 */
#include "ZTDictionary.h"

#include "ZTPOSIXFormat.h"
#include "ZTString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

enum class Kind {
    absent,
    boolean,
    signedInteger,
    unsignedInteger,
    real,
    text,
    object,
    array,
    other
};

Kind kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    // A QVariant without a value and an explicit null are treated alike here; description() is
    // where they differ.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Kind::absent;
    case QMetaType::Bool:
        return Kind::boolean;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return Kind::signedInteger;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Kind::unsignedInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::real;
    case QMetaType::QString:
        return Kind::text;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::object;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::array;
    default:
        return Kind::other;
    }
}

// Kind::other passes as a scalar, so such a value reaches integerValue() and becomes 0.
bool isScalar(Kind kind)
{
    return kind != Kind::absent && kind != Kind::object && kind != Kind::array;
}

// Converting a double outside the range of qint64 is undefined in C++, so the limits are tested
// before the cast. 1e19 gives the maximum, -2.9 gives -2 and NaN gives 0.
qint64 truncated(double value)
{
    // 2^63 is exact as a double; everything from there on is out of range.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself fits in a qint64, so only values below it are cut off.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// "[items][0]" gives the steps "items" and "0". One character outside the brackets, as in
// "items[0]", or a missing closing bracket rejects the whole path.
std::optional<QStringList> keyPathSteps(const QString &keyPath)
{
    QStringList steps;
    qsizetype position = 0;
    while (position < keyPath.size()) {
        if (keyPath.at(position) != u'[')
            return std::nullopt;
        // The first closing bracket ends the step, so a key that contains "]" cannot be reached by
        // a path.
        const qsizetype close = keyPath.indexOf(u']', position + 1);
        if (close < 0)
            return std::nullopt;
        // For "[ab]" position is 0 and close is 3, so two characters are taken from index 1. "[]"
        // gives an empty step, which a map may have as a key but a list refuses.
        steps.append(keyPath.mid(position + 1, close - position - 1));
        position = close + 1;
    }
    // An empty path gives nothing rather than the root itself.
    if (steps.isEmpty())
        return std::nullopt;
    return steps;
}

std::optional<qsizetype> arrayIndex(const QString &step)
{
    if (step.isEmpty())
        return std::nullopt;
    // Only the digits 0 to 9 are let through, so a sign or a space makes the step no index at all.
    for (QChar character : step) {
        if (character < u'0' || character > u'9')
            return std::nullopt;
    }
    const std::optional<qint64> index = ZTPOSIXFormat::parseInteger(step);
    if (!index)
        return std::nullopt;
    return qsizetype(*index);
}

// The container decides how a step is read: "[0]" is the key "0" in a map but the first element of
// a list.
std::optional<QVariant> member(const QVariant &container, const QString &step)
{
    switch (container.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = container.toMap();
        const auto found = map.constFind(step);
        if (found == map.constEnd())
            return std::nullopt;
        return *found;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = container.toHash();
        const auto found = hash.constFind(step);
        if (found == hash.constEnd())
            return std::nullopt;
        return *found;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const std::optional<qsizetype> index = arrayIndex(step);
        const QVariantList list = container.toList();
        // Only the upper end needs a test, because arrayIndex() takes no minus sign.
        if (!index || *index >= list.size())
            return std::nullopt;
        return list.at(*index);
    }
    default:
        // A scalar has no members, so a path that goes on past one finds nothing. The same holds
        // for a null on the way.
        return std::nullopt;
    }
}

} // namespace

std::optional<QVariant> ZTDictionary::valueForKeyPath(const QVariant &root, const QString &keyPath)
{
    const std::optional<QStringList> steps = keyPathSteps(keyPath);
    if (!steps)
        return std::nullopt;
    QVariant current = root;
    for (const QString &step : *steps) {
        std::optional<QVariant> next = member(current, step);
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    // A null at the end of the path counts as missing, so callers of the typed methods need no
    // test of their own for it.
    if (kindOf(current) == Kind::absent)
        return std::nullopt;
    return current;
}

std::optional<QString> ZTDictionary::stringForKeyPath(const QVariant &root, const QString &keyPath)
{
    const std::optional<QVariant> value = valueForKeyPath(root, keyPath);
    if (!value)
        return std::nullopt;
    return stringValue(*value);
}

std::optional<qint64> ZTDictionary::integerForKeyPath(const QVariant &root, const QString &keyPath)
{
    const std::optional<QVariant> value = valueForKeyPath(root, keyPath);
    // integerValue() turns a map or a list into 0, which would look like a real number, so
    // containers are refused first.
    if (!value || !isScalar(kindOf(*value)))
        return std::nullopt;
    return integerValue(*value);
}

std::optional<QVariantMap> ZTDictionary::dictionaryForKeyPath(
    const QVariant &root, const QString &keyPath)
{
    const std::optional<QVariant> value = valueForKeyPath(root, keyPath);
    if (!value || kindOf(*value) != Kind::object)
        return std::nullopt;
    return value->toMap();
}

std::optional<QList<QVariantMap>> ZTDictionary::arrayOfDictionariesForKeyPath(
    const QVariant &root, const QString &keyPath)
{
    const std::optional<QVariant> value = valueForKeyPath(root, keyPath);
    // A QStringList is refused even when empty, while an empty QVariantList gives an empty list of
    // dictionaries.
    if (!value || value->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> dictionaries;
    const QVariantList list = value->toList();
    dictionaries.reserve(list.size());
    for (const QVariant &element : list) {
        // One element of another kind rejects the whole list, so the positions in the result match
        // those in the source.
        if (kindOf(element) != Kind::object)
            return std::nullopt;
        dictionaries.append(element.toMap());
    }
    return dictionaries;
}

std::optional<QVariant> ZTDictionary::firstNonNilValue(
    const QVariant &root, const QStringList &keyPaths)
{
    for (const QString &keyPath : keyPaths) {
        // Only missing and null values are passed over; false, 0 and an empty string count as
        // found and end the search.
        if (std::optional<QVariant> value = valueForKeyPath(root, keyPath))
            return value;
    }
    return std::nullopt;
}

QVariantList ZTDictionary::arrayValue(const QVariant &value)
{
    // Reading constData() as a QVariantList is allowed only because the type was tested just
    // before. It copies the list without a conversion.
    if (value.typeId() == QMetaType::QVariantList)
        return *static_cast<const QVariantList *>(value.constData());
    if (value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

bool ZTDictionary::booleanForKey(const QVariantMap &dictionary, const QString &key)
{
    // A missing key gives a QVariant without a value, which the conversion turns into false. The
    // integer and double versions get 0 in the same way.
    return booleanValue(dictionary.value(key));
}

qint64 ZTDictionary::integerForKey(const QVariantMap &dictionary, const QString &key)
{
    return integerValue(dictionary.value(key));
}

double ZTDictionary::doubleForKey(const QVariantMap &dictionary, const QString &key)
{
    return doubleValue(dictionary.value(key));
}

bool ZTDictionary::booleanValue(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::boolean:
        return value.toBool();
    case Kind::signedInteger:
        return value.toLongLong() != 0;
    case Kind::unsignedInteger:
        return value.toULongLong() != 0;
    case Kind::real:
        // NaN compares as different from 0, so without the test for finite values it would count
        // as true.
        return std::isfinite(value.toDouble()) ? value.toDouble() != 0 : false;
    case Kind::text: {
        // " Yes " and "TRUE" are true. Other text is true when ZTString::integerValue() reads a
        // number other than 0 from it.
        const QString text = value.toString().trimmed();
        if (text.compare(u"true", Qt::CaseInsensitive) == 0
            || text.compare(u"yes", Qt::CaseInsensitive) == 0)
            return true;
        return ZTString::integerValue(text) != 0;
    }
    default:
        return false;
    }
}

qint64 ZTDictionary::integerValue(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::boolean:
        return value.toBool() ? 1 : 0;
    case Kind::signedInteger:
        return value.toLongLong();
    case Kind::unsignedInteger: {
        const quint64 number = value.toULongLong();
        constexpr auto maximum = quint64(std::numeric_limits<qint64>::max());
        // Numbers from 2^63 on become the maximum; a plain cast would turn them negative.
        return number > maximum ? std::numeric_limits<qint64>::max() : qint64(number);
    }
    case Kind::real:
        return truncated(value.toDouble());
    case Kind::text:
        return ZTString::integerValue(value.toString());
    default:
        return 0;
    }
}

double ZTDictionary::doubleValue(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::boolean:
        return value.toBool() ? 1 : 0;
    case Kind::signedInteger:
        // A double holds integers exactly only up to 2^53, so larger ones may be rounded here and
        // in the unsigned case.
        return double(value.toLongLong());
    case Kind::unsignedInteger:
        return double(value.toULongLong());
    case Kind::real:
        // Infinity and NaN become 0, so the numbers converted here from a real are finite.
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    case Kind::text:
        return ZTString::doubleValue(value.toString());
    default:
        return 0;
    }
}

std::optional<QString> ZTDictionary::stringValue(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::boolean:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::signedInteger:
        return ZTPOSIXFormat::integer(value.toLongLong());
    case Kind::unsignedInteger:
        return ZTPOSIXFormat::unsignedInteger(value.toULongLong());
    case Kind::real:
        return ZTPOSIXFormat::shortest(value.toDouble());
    case Kind::text:
        return value.toString();
    // Containers, nulls and unlisted types give nothing, which lets description() tell them from
    // text that is merely empty.
    default:
        return std::nullopt;
    }
}

QString ZTDictionary::urlQueryString(const QVariantMap &dictionary)
{
    // A QVariantMap is walked in the order of its keys, so the query comes out sorted by key. A
    // caller that needs another order passes its own list to orderedURLQueryString().
    QList<std::pair<QString, QString>> fields;
    fields.reserve(dictionary.size());
    for (auto pair = dictionary.constBegin(); pair != dictionary.constEnd(); ++pair)
        fields.append({pair.key(), description(pair.value())});
    return orderedURLQueryString(fields);
}

QString ZTDictionary::orderedURLQueryString(const QList<std::pair<QString, QString>> &fields)
{
    QStringList pairs;
    pairs.reserve(fields.size());
    // The fields "a" with "1" and "b" with "2" become "a=1&b=2". Repeated keys are all kept, in
    // the order given.
    for (const auto &[key, value] : fields) {
        pairs.append(ZTString::encodingIllegalURLCharacters(key) + u'='
            + ZTString::encodingIllegalURLCharacters(value));
    }
    return pairs.join(u'&');
}

QString ZTDictionary::description(const QVariant &value)
{
    // Scalars are tried first, so a string on its own comes out without quotes, while the same
    // string inside a list is written as JSON with them.
    if (std::optional<QString> text = stringValue(value))
        return *text;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap()))
                                     .toJson(QJsonDocument::Compact));
    case QMetaType::QVariantHash:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantHash(value.toHash()))
                                     .toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(value.toList()))
                                     .toJson(QJsonDocument::Compact));
    default:
        // A QVariant without a value ends here and gives an empty string, unlike the explicit null
        // above.
        return value.toString();
    }
}

QString ZTDictionary::descriptionWithDefaultValue(
    const std::optional<QVariant> &value, const QString &defaultValue)
{
    // An explicit null is still a valid QVariant, so it is described as "null" and does not bring
    // in the default.
    if (!value || !value->isValid())
        return defaultValue;
    return description(*value);
}
