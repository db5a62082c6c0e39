/*
 * Decodes a binary property list held in memory, working backwards from its end: the trailer gives
 * the field widths and the place of the offset table, the table gives where each object starts,
 * and the top object is decoded recursively into a QVariant. Containers call back into the object
 * decoder for their children, so the call stack follows the tree. Failures below the trailer check
 * travel through a shared error text, not through the returned value, which is why callers test
 * that text after decoding a child. Bounds are tested before bytes are read, and the small
 * decoding helpers rely on their callers for that.
 */
#include "ZTBinaryPropertyListReader.h"

#include "ZTNestingLimit.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01 UTC.
constexpr qint64 kPropertyListEpoch = 978307200;
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;
// Dates beyond this many seconds from 2001 have no QDateTime form worth keeping.
constexpr double kLargestDateOffset = 1e13;

// Holds one decoding run. It keeps a bare pointer into the caller's bytes, so these must outlive
// it, and its error text and reached flags are not reset, so each run needs a new object.
class Reader {
public:
    explicit Reader(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(data.size())
    {
    }

    ZTBinaryPropertyListReader::Result read()
    {
        if (m_size < kHeaderSize + kTrailerSize)
            return fail("the binary property list is too short");
        // Only the length check above makes this subtraction stay within the data.
        const uchar *trailer = m_data + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 topObject = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        const quint64 end = quint64(m_size - kTrailerSize);
        // Must come before the next check, which divides by the offset size. The upper limit of 8
        // lets a field fit a quint64.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return fail("the binary property list has an invalid trailer");
        // Dividing the room left, instead of multiplying the count, keeps a huge count from
        // wrapping. With 100 bytes of data the trailer starts at 68; a table at 60 with one-byte
        // offsets has room for 8 objects, and a count of 9 is refused. This also bounds the
        // allocation of the flags below.
        if (objectCount == 0 || objectCount > end || topObject >= objectCount
            || tableOffset < quint64(kHeaderSize) || tableOffset > end
            || (end - tableOffset) / m_offsetSize < objectCount)
            return fail("the binary property list has an invalid trailer");
        m_objectCount = objectCount;
        m_tableOffset = tableOffset;
        m_reached.assign(size_t(objectCount), false);
        QVariant value = object(topObject, 0);
        // The error text decides, since a partly decoded tree must not be handed out.
        if (!m_error.isEmpty())
            return {{}, m_error};
        return {value, {}};
    }

private:
    ZTBinaryPropertyListReader::Result fail(const char *reason)
    {
        return {{}, QString::fromLatin1(reason)};
    }

    // Records a failure and gives an invalid QVariant to return. Callers up the recursion have to
    // look at m_error to stop.
    QVariant damaged(const char *reason)
    {
        // The first reason is kept, as it is the one closest to the damage.
        if (m_error.isEmpty())
            m_error = QString::fromLatin1(reason);
        return {};
    }

    // Takes at most 8 bytes, since more would push the leading ones out of the value. The bytes 01
    // 02 give 258.
    static quint64 bigEndian(const uchar *bytes, int count)
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }

    // Bytes [offset, offset + count) lie before the offset table.
    bool inside(quint64 offset, quint64 count) const
    {
        // Compares with the room left, because offset + count could wrap around. With the table at
        // 20, offset 10 allows a count of 10 but not 11.
        return offset <= m_tableOffset && count <= m_tableOffset - offset;
    }

    // The index must be below m_objectCount; the trailer check has then made sure that its table
    // entry exists. An offset given back points at a readable marker byte, after the header and
    // before the table.
    std::optional<quint64> objectOffset(quint64 index) const
    {
        const quint64 offset =
            bigEndian(m_data + m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
        if (offset < quint64(kHeaderSize) || offset >= m_tableOffset)
            return std::nullopt;
        return offset;
    }

    // The count in a marker's low bits, or in the integer that follows it.
    // Moves offset past what it read.
    std::optional<quint64> count(uchar marker, quint64 &offset) const
    {
        // Marker 0x53 means a count of 3. Marker 0x5f followed by the bytes 10 14 means 20, and
        // offset moves on by 2.
        if ((marker & 0x0f) != 0x0f)
            return quint64(marker & 0x0f);
        if (!inside(offset, 1))
            return std::nullopt;
        const uchar integerMarker = m_data[offset];
        // Low bits of 0 to 3 stand for 1, 2, 4 or 8 bytes, so the count fits a quint64.
        if ((integerMarker & 0xf0) != 0x10 || (integerMarker & 0x0f) > 3)
            return std::nullopt;
        const int bytes = 1 << (integerMarker & 0x0f);
        if (!inside(offset + 1, quint64(bytes)))
            return std::nullopt;
        const quint64 value = bigEndian(m_data + offset + 1, bytes);
        offset += 1 + quint64(bytes);
        return value;
    }

    QVariant integer(quint64 offset, int bytes) const
    {
        if (bytes == 16) {
            // 128-bit integers carry values above the signed 64-bit range.
            const quint64 high = bigEndian(m_data + offset, 8);
            const quint64 low = bigEndian(m_data + offset + 8, 8);
            if (high == 0 && low > quint64(std::numeric_limits<qint64>::max()))
                return QVariant::fromValue(low);
            // A negative number keeps its sign here: for -1 the low half is all ones, which reads
            // as -1 in a qint64.
            return QVariant::fromValue(qint64(low));
        }
        // Eight bytes are signed; shorter integers are unsigned.
        return QVariant::fromValue(qint64(bigEndian(m_data + offset, bytes)));
    }

    // The bits are already in host order after bigEndian(), so they are copied unchanged into the
    // floating-point type; memcpy avoids an aliasing cast. Size must be 4 or 8.
    static double real(const uchar *bytes, int size)
    {
        const quint64 bits = bigEndian(bytes, size);
        if (size == 4) {
            const quint32 narrow = quint32(bits);
            float value = 0;
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Chooses the decoder by the marker's high four bits; the low four hold a size, a count or a
    // fixed value. Depth is the number of containers around the object, 0 for the top one.
    QVariant object(quint64 index, int depth)
    {
        const std::optional<quint64> start = objectOffset(index);
        if (!start)
            return damaged("an object of the binary property list lies outside it");
        quint64 offset = *start;
        const uchar marker = m_data[offset++];
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return false;
            if (marker == 0x09)
                return true;
            return damaged("the binary property list holds a value a property list has not");
        case 0x1: {
            const int bytes = 1 << (marker & 0x0f);
            if ((marker & 0x0f) > 4 || !inside(offset, quint64(bytes)))
                return damaged("an integer of the binary property list is damaged");
            return integer(offset, bytes);
        }
        case 0x2: {
            const int bytes = 1 << (marker & 0x0f);
            if ((bytes != 4 && bytes != 8) || !inside(offset, quint64(bytes)))
                return damaged("a real of the binary property list is damaged");
            return real(m_data + offset, bytes);
        }
        case 0x3: {
            if (marker != 0x33 || !inside(offset, 8))
                return damaged("a date of the binary property list is damaged");
            const double seconds = real(m_data + offset, 8);
            // Has to precede the conversion to qint64, which is undefined for NaN or values out of
            // range. At the limit the milliseconds reach about 1e16, well within 64 bits.
            if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestDateOffset)
                return damaged("a date of the binary property list is out of range");
            // Rounds down to the earlier millisecond on both sides of 2001: -0.0005 seconds
            // becomes -1 ms, not 0.
            const qint64 milliseconds =
                kPropertyListEpoch * 1000 + qint64(std::floor(seconds * 1000));
            return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
        }
        case 0x4: {
            const std::optional<quint64> length = count(marker, offset);
            if (!length || !inside(offset, *length))
                return damaged("data in the binary property list is damaged");
            // Copies the bytes, so the value does not depend on the input's lifetime.
            return QByteArray(reinterpret_cast<const char *>(m_data + offset), qsizetype(*length));
        }
        case 0x5: {
            const std::optional<quint64> length = count(marker, offset);
            if (!length || !inside(offset, *length))
                return damaged("a string of the binary property list is damaged");
            return QString::fromLatin1(
                reinterpret_cast<const char *>(m_data + offset), qsizetype(*length));
        }
        case 0x6: {
            const std::optional<quint64> length = count(marker, offset);
            // The length counts 16-bit units, not bytes. Testing it against half the table offset
            // first keeps the doubling from wrapping.
            if (!length || *length > m_tableOffset / 2 || !inside(offset, *length * 2))
                return damaged("a string of the binary property list is damaged");
            QString text(qsizetype(*length), Qt::Uninitialized);
            for (quint64 i = 0; i < *length; ++i)
                text[qsizetype(i)] = QChar(char16_t(bigEndian(m_data + offset + 2 * i, 2)));
            return text;
        }
        case 0x8: {
            // The low bits hold the byte count less one: 0x80 has one byte, 0x81 two.
            const int bytes = (marker & 0x0f) + 1;
            if (bytes > 8 || !inside(offset, quint64(bytes)))
                return damaged("a reference of the binary property list is damaged");
            const quint64 value = bigEndian(m_data + offset, bytes);
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return QVariant::fromValue(value);
            return QVariant::fromValue(qint64(value));
        }
        case 0xa:
        case 0xd:
            return container(marker, index, offset, depth);
        default:
            return damaged("the binary property list holds a value a property list has not");
        }
    }

    // The caller has checked that the bytes are there. An index given back is fit for both the
    // offset table and m_reached.
    std::optional<quint64> reference(quint64 offset) const
    {
        const quint64 index = bigEndian(m_data + offset, m_referenceSize);
        if (index >= m_objectCount)
            return std::nullopt;
        return index;
    }

    QVariant container(uchar marker, quint64 index, quint64 offset, int depth)
    {
        if (depth >= kZTMaximumNestingDepth)
            return damaged("the binary property list is nested too deeply");
        // A container reached twice is a cycle, or a shared branch that would
        // multiply the tree for everyone walking it later.
        if (m_reached[size_t(index)])
            return damaged("the binary property list refers to a container twice");
        // Set before the children are decoded, so that a container holding itself is caught on the
        // way down. It is not cleared afterwards, which refuses shared siblings too. Scalars have
        // no such mark and may be shared, as with a key string used by several dictionaries.
        m_reached[size_t(index)] = true;
        const bool isDictionary = (marker >> 4) == 0xd;
        const std::optional<quint64> entries = count(marker, offset);
        const quint64 referencesPerEntry = isDictionary ? 2 : 1;
        // The count is capped before it is multiplied; otherwise a dictionary count of 2^63 would
        // wrap to a size of 0 and pass. The reserve() below relies on this cap as well.
        if (!entries || *entries > m_objectCount * referencesPerEntry
            || !inside(offset, *entries * referencesPerEntry * quint64(m_referenceSize)))
            return damaged("a container of the binary property list is damaged");
        if (!isDictionary) {
            QVariantList list;
            list.reserve(qsizetype(*entries));
            for (quint64 i = 0; i < *entries; ++i) {
                const std::optional<quint64> item =
                    reference(offset + i * quint64(m_referenceSize));
                if (!item)
                    return damaged("a container of the binary property list is damaged");
                list.append(object(*item, depth + 1));
                // Without this test the loop would go on with an invalid QVariant in the list.
                if (!m_error.isEmpty())
                    return {};
            }
            return list;
        }
        QVariantMap map;
        // All key references come first, then all value references in the same order. With 3
        // entries and two-byte references the values start 6 bytes after the keys.
        const quint64 valuesOffset = offset + *entries * quint64(m_referenceSize);
        for (quint64 i = 0; i < *entries; ++i) {
            const std::optional<quint64> keyIndex =
                reference(offset + i * quint64(m_referenceSize));
            const std::optional<quint64> valueIndex =
                reference(valuesOffset + i * quint64(m_referenceSize));
            if (!keyIndex || !valueIndex)
                return damaged("a container of the binary property list is damaged");
            const QVariant key = object(*keyIndex, depth + 1);
            if (!m_error.isEmpty())
                return {};
            if (key.typeId() != QMetaType::QString || key.toString().contains(QChar(0)))
                return damaged("a key of the binary property list is no valid string");
            // A key that occurs again replaces the earlier value. QVariantMap sorts by key, so the
            // order in the data is lost.
            map.insert(key.toString(), object(*valueIndex, depth + 1));
            if (!m_error.isEmpty())
                return {};
        }
        return map;
    }

    const uchar *m_data;
    qsizetype m_size;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    // Also the end of the area objects may occupy, which inside() measures against.
    quint64 m_tableOffset = 0;
    // One flag per object index, set for containers only.
    std::vector<bool> m_reached;
    // Empty as long as nothing has failed.
    QString m_error;
};

} // namespace

bool ZTBinaryPropertyListReader::isBinary(const QByteArray &data)
{
    // Accepts any version, so that data of another version is still taken as binary and gets the
    // version error from read().
    return data.startsWith("bplist");
}

ZTBinaryPropertyListReader::Result ZTBinaryPropertyListReader::read(const QByteArray &data)
{
    if (!data.startsWith("bplist00"))
        return {{}, QStringLiteral("the binary property list has an unknown version")};
    return Reader(data).read();
}
