#pragma once

#include <QByteArray>
#include <QList>

// Damaged and hostile inputs for the readers: what an attacker or a failing disk
// may hand the program.

// A binary property list ("bplist00") made of already encoded objects; object 0
// is the top. References and offsets are four bytes wide.
inline QByteArray ZTBinaryPropertyList(const QList<QByteArray> &objects)
{
    QByteArray data("bplist00");
    QList<quint32> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint32(data.size()));
        data += object;
    }
    const auto bigEndian = [](quint64 value, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    };
    const quint64 tableOffset = quint64(data.size());
    for (quint32 offset : offsets)
        data += bigEndian(offset, 4);
    data += QByteArray(6, '\0');
    data += char(4); // offset size
    data += char(4); // reference size
    data += bigEndian(quint64(objects.size()), 8);
    data += bigEndian(0, 8);
    data += bigEndian(tableOffset, 8);
    return data;
}

// A four-byte reference to an object of ZTBinaryPropertyList.
inline QByteArray ZTBinaryReference(quint32 index)
{
    QByteArray out;
    for (int i = 3; i >= 0; --i)
        out += char((index >> (8 * i)) & 0xff);
    return out;
}

// Arrays nested depth deep, each holding the next.
inline QByteArray ZTDeepBinaryPropertyList(int depth)
{
    QList<QByteArray> objects;
    for (int i = 0; i < depth - 1; ++i)
        objects.append(QByteArray("\xa1", 1) + ZTBinaryReference(quint32(i + 1)));
    objects.append(QByteArray("\xa0", 1));
    return ZTBinaryPropertyList(objects);
}

// A dictionary whose key holds a NUL character.
inline QByteArray ZTBinaryPropertyListWithNulKey()
{
    return ZTBinaryPropertyList(
        {QByteArray("\xd1", 1) + ZTBinaryReference(1) + ZTBinaryReference(2),
            QByteArray("\x53"
                       "a\0b",
                4),
            QByteArray("\x09", 1)});
}

inline QByteArray ZTDeepXmlPropertyList(int depth)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + "</plist>";
}

// XML elements nested depth deep around one text, such as a reply may be.
inline QByteArray ZTDeepXml(int depth, const QByteArray &element = "a")
{
    return "<" + element + ">" + QByteArray("<x>").repeated(depth) + "text"
        + QByteArray("</x>").repeated(depth) + "</" + element + ">";
}

inline QByteArray ZTDeepJson(int depth)
{
    return QByteArray("{\"a\":[").repeated(depth) + QByteArray("]}").repeated(depth);
}
