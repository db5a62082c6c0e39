#include "ZTPropertyList.h"

#include "ZTBinaryPropertyListReader.h"
#include "ZTLog.h"
#include "ZTNestingLimit.h"

#include <QDateTime>
#include <QFile>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>

namespace {

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01 UTC.
constexpr qint64 kPropertyListEpoch = 978307200;

struct PlistDeleter {
    void operator()(void *node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// libplist reads reals with strtod, which follows the locale that
// QCoreApplication takes from the environment ("1.5" reads as 1 in German).
// Parsing and printing therefore run in the C locale on this thread.
class CLocaleScope {
public:
    CLocaleScope()
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        m_previous = cLocale ? uselocale(cLocale) : locale_t(nullptr);
    }
    ~CLocaleScope()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_previous;
};

QByteArray nodeToXml(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    {
        CLocaleScope cLocale;
        plist_to_xml(node, &xml, &length);
    }
    QByteArray result(xml, xml ? qsizetype(length) : 0);
    plist_to_xml_free(xml);
    return result;
}

// libplist 2.2 keeps integers as 64 bits and remembers only internally whether a
// value above the signed range is negative; its XML form tells.
QVariant integerValue(plist_t node, uint64_t value)
{
    if (value <= uint64_t(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue(qint64(value));
    const QByteArray xml = nodeToXml(node);
    if (xml.contains("<integer>-"))
        return QVariant::fromValue(qint64(value));
    return QVariant::fromValue(quint64(value));
}

// libplist keeps a date as a double, but hands it out only as 32-bit seconds
// (saturated outside 1932-2069) and microseconds of the magnitude. Its XML
// form prints the full value, so a saturated date is read from there.
QDateTime dateFromXml(plist_t node)
{
    const QByteArray xml = nodeToXml(node);
    const qsizetype start = xml.indexOf("<date>");
    const qsizetype end = xml.indexOf("</date>");
    if (start < 0 || end < start)
        return {};
    const QByteArray text = xml.mid(start + 6, end - start - 6).trimmed();
    // "Y-MM-DDTHH:MM:SSZ"; the year has no fixed width.
    const qsizetype dash = text.indexOf('-', 1);
    if (dash < 0 || !text.endsWith('Z'))
        return {};
    bool yearOk = false;
    const int year = text.left(dash).toInt(&yearOk);
    const QDateTime rest = QDateTime::fromString(
        QLatin1String("2000") + QString::fromLatin1(text.mid(dash)), Qt::ISODate);
    if (!yearOk || !rest.isValid())
        return {};
    const QDate day(year, rest.date().month(), rest.date().day());
    return QDateTime(day, rest.time(), Qt::UTC);
}

QDateTime dateValue(plist_t node)
{
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    if (seconds == std::numeric_limits<int32_t>::min()
        || seconds == std::numeric_limits<int32_t>::max())
        return dateFromXml(node);
    // The seconds are cut toward zero and the microseconds have no sign.
    const qint64 fraction = seconds < 0 ? -(microseconds / 1000) : microseconds / 1000;
    return QDateTime::fromMSecsSinceEpoch(
        (kPropertyListEpoch + seconds) * 1000 + fraction, Qt::UTC);
}

// The walk refuses trees deeper than the readers accept: a tree built in memory
// may be deeper than any file the program reads back.
QVariant toVariant(plist_t node, int depth, bool &tooDeep)
{
    if (depth > kZTMaximumNestingDepth) {
        tooDeep = true;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return integerValue(node, value);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return integerValue(node, value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, text ? qsizetype(length) : 0);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, bytes ? qsizetype(length) : 0);
    }
    case PLIST_DATE:
        return dateValue(node);
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, tooDeep));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1, tooDeep));
            std::free(key);
        }
        std::free(iterator);
        return map;
    }
    case PLIST_NONE:
        break;
    }
    return {};
}

// libplist 2.2 has no public way to make an unsigned integer above the signed
// range; its XML reader makes one.
plist_t newLargeUnsigned(quint64 value)
{
    const QByteArray xml =
        "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

// Dates a property list stores: whole years 1 to 9999 in UTC.
const QDateTime &earliestStorableDate()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC);
    return date;
}

const QDateTime &latestStorableDate()
{
    static const QDateTime date(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return date;
}

plist_t newDate(const QDateTime &date)
{
    if (!date.isValid())
        return nullptr;
    QDateTime stored = date;
    if (stored < earliestStorableDate() || stored > latestStorableDate()) {
        stored = stored < earliestStorableDate() ? earliestStorableDate() : latestStorableDate();
        ZT_LOG_WARNING(QLatin1String("A date out of the storable years was stored as ")
            + stored.toString(Qt::ISODate) + QLatin1Char('.'));
    }
    const qint64 milliseconds = stored.toMSecsSinceEpoch() - kPropertyListEpoch * 1000;
    // The XML form holds whole seconds; floor, so that dates before 2001 keep theirs.
    qint64 seconds = milliseconds / 1000;
    if (milliseconds % 1000 < 0)
        --seconds;
    if (seconds > std::numeric_limits<int32_t>::min()
        && seconds < std::numeric_limits<int32_t>::max())
        return plist_new_date(int32_t(seconds), 0);
    // libplist keeps any date but makes one past 32-bit seconds only from its text form.
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds + kPropertyListEpoch, Qt::UTC);
    const QDate day = whole.date();
    const QTime time = whole.time();
    const QByteArray xml =
        QStringLiteral("<plist version=\"1.0\"><date>%1-%2-%3T%4:%5:%6Z</date></plist>")
            .arg(day.year(), 4, 10, QLatin1Char('0'))
            .arg(day.month(), 2, 10, QLatin1Char('0'))
            .arg(day.day(), 2, 10, QLatin1Char('0'))
            .arg(time.hour(), 2, 10, QLatin1Char('0'))
            .arg(time.minute(), 2, 10, QLatin1Char('0'))
            .arg(time.second(), 2, 10, QLatin1Char('0'))
            .toLatin1();
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

bool isInvalidDate(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid();
}

// Whether the elements of an XML text nest no deeper than limit. Counts every
// element, not only arrays and dictionaries, so it never says less than libplist
// would build; comments, CDATA sections and declarations are skipped.
bool xmlNestsWithin(const QByteArray &xml, int limit)
{
    const qsizetype size = xml.size();
    int depth = 0;
    qsizetype i = 0;
    const auto skipPast = [&](const char *end) {
        const qsizetype found = xml.indexOf(end, i);
        i = found < 0 ? size : found + qsizetype(std::strlen(end));
    };
    while (i < size) {
        i = xml.indexOf('<', i);
        if (i < 0)
            break;
        const QByteArrayView rest = QByteArrayView(xml).sliced(i);
        if (rest.startsWith("<!--")) {
            skipPast("-->");
        } else if (rest.startsWith("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.startsWith("<?")) {
            skipPast("?>");
        } else if (rest.startsWith("</")) {
            depth = std::max(0, depth - 1);
            skipPast(">");
        } else {
            // A start tag (or a declaration): find its end outside quoted values.
            char quote = 0;
            qsizetype end = i + 1;
            for (; end < size; ++end) {
                const char c = xml.at(end);
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            const bool opens = xml.at(i + 1) != '!' && end < size && xml.at(end - 1) != '/';
            if (opens && ++depth > limit)
                return false;
            i = end + 1;
        }
    }
    return true;
}

// A tree deeper than any reader accepts is not written: it could not be read back.
plist_t toNode(const QVariant &value, int depth = 0)
{
    if (depth > kZTMaximumNestingDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 number = value.toULongLong();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return newLargeUnsigned(number);
        return plist_new_uint(number);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime:
        return newDate(value.toDateTime());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPointer array(plist_new_array());
        for (const QVariant &item : value.toList()) {
            plist_t node = toNode(item, depth + 1);
            if (!node)
                return nullptr;
            plist_array_append_item(array.get(), node);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPointer dictionary(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (isInvalidDate(it.value())) {
                // One damaged time must not keep everything else from being saved.
                ZT_LOG_WARNING(QLatin1String("An invalid date under \"") + it.key()
                    + QLatin1String("\" was left out."));
                continue;
            }
            plist_t node = toNode(it.value(), depth + 1);
            if (!node)
                return nullptr;
            plist_dict_set_item(dictionary.get(), it.key().toUtf8().constData(), node);
        }
        return dictionary.release();
    }
    default:
        return nullptr;
    }
}

} // namespace

ZTPropertyList::ReadResult ZTPropertyList::read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {Status::missing, {}, QStringLiteral("no such file")};
    if (!file.open(QIODevice::ReadOnly))
        return {Status::unreadable, {}, file.errorString()};
    if (file.size() > qint64(std::numeric_limits<uint32_t>::max()))
        return {Status::corrupt, {}, QStringLiteral("the file is too large")};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {Status::unreadable, {}, file.errorString()};
    return fromData(data);
}

ZTPropertyList::ReadResult ZTPropertyList::fromData(const QByteArray &data)
{
    if (data.isEmpty())
        return {Status::corrupt, {}, QStringLiteral("the file is empty")};
    // Binary lists are read by our own reader: libplist's recurses without a
    // limit and asserts on some damaged keys.
    if (ZTBinaryPropertyListReader::isBinary(data)) {
        const ZTBinaryPropertyListReader::Result binary = ZTBinaryPropertyListReader::read(data);
        if (!binary.errorString.isEmpty())
            return {Status::corrupt, {}, binary.errorString};
        return {Status::ok, binary.value, {}};
    }
    if (!xmlNestsWithin(data, kZTMaximumNestingDepth))
        return {Status::corrupt, {}, QStringLiteral("the file is nested too deeply")};
    plist_t root = nullptr;
    {
        CLocaleScope cLocale;
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root)
        return {Status::corrupt, {}, QStringLiteral("the file is not a property list")};
    PlistPointer owner(root);
    bool tooDeep = false;
    QVariant tree = toVariant(root, 0, tooDeep);
    if (tooDeep)
        return {Status::corrupt, {}, QStringLiteral("the file is nested too deeply")};
    return {Status::ok, tree, {}};
}

std::optional<QByteArray> ZTPropertyList::toXml(const QVariant &tree)
{
    PlistPointer root(toNode(tree));
    if (!root)
        return std::nullopt;
    return nodeToXml(root.get());
}

ZTFileWriteResult ZTPropertyList::write(
    const QString &path, const QVariant &tree, std::optional<QFileDevice::Permissions> permissions)
{
    const std::optional<QByteArray> xml = toXml(tree);
    if (!xml)
        return {QStringLiteral("The data holds a value that a property list cannot store.")};
    return ZTAtomicFile::write(path, *xml, permissions);
}

std::optional<QVariant> ZTPropertyList::normalized(const QVariant &value)
{
    PlistPointer node(toNode(value));
    if (!node)
        return std::nullopt;
    bool tooDeep = false;
    QVariant tree = toVariant(node.get(), 0, tooDeep);
    if (tooDeep)
        return std::nullopt;
    return tree;
}

ZTPropertyList::OwnedDictionary ZTPropertyList::readOwnedDictionary(
    const QString &path, const QString &description)
{
    const ReadResult result = read(path);
    if (result.status == Status::missing)
        return {};
    if (result.isOk() && result.value.typeId() == QMetaType::QVariantMap)
        return {result.value.toMap(), true, {}, {}};
    const QString reason =
        result.isOk() ? QStringLiteral("its top level is no dictionary") : result.errorString;
    if (result.status == Status::unreadable) {
        const QString problem = description + QLatin1String(" at ") + path
            + QLatin1String(" cannot be read (") + reason
            + QLatin1String("); it is left as it is and changes stay in memory.");
        ZT_LOG_WARNING(problem);
        return {{}, false, problem, {}};
    }
    if (const std::optional<QString> keptAt = ZTAtomicFile::keepAside(path)) {
        const QString problem = description + QLatin1String(" could not be read (") + reason
            + QLatin1String("); it was kept aside as ") + *keptAt
            + QLatin1String(" and the program starts without it.");
        ZT_LOG_WARNING(problem);
        return {{}, true, problem, keptAt};
    }
    const QString problem = description + QLatin1String(" at ") + path
        + QLatin1String(" could not be read (") + reason
        + QLatin1String(") nor moved aside; changes stay in memory and the file is left "
                        "as it is.");
    ZT_LOG_WARNING(problem);
    return {{}, false, problem, {}};
}
