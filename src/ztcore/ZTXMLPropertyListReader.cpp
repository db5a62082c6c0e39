#include "ZTXMLPropertyListReader.h"

#include "ZTNestingLimit.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace {

// Dates beyond the years 1 to 9999 (and a little) have no QDateTime form worth keeping.
constexpr qint64 kLargestYear = 200000;

// Text of a value or a key. Only the file's first bytes can be a byte-order mark
// (skipped before the prolog): U+FEFF anywhere else, written or as "&#xFEFF;", is
// a character of the text, which QString::fromUtf8 would drop at its start.
QString utf8Text(QByteArrayView bytes)
{
    if (!bytes.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Decodes UTF-8 handed over in pieces, each cut where no character spans the
// cut, into one buffer, as utf8Text() would decode them together.
class Utf8Decoder {
public:
    // From this size on a text is decoded into a buffer of its own.
    static constexpr qsizetype kLarge = 1024 * 1024;

    // `expected`: about as many UTF-16 units as the text will take.
    explicit Utf8Decoder(qsizetype expected)
        : m_text(expected, Qt::Uninitialized)
    {
#ifdef MADV_HUGEPAGE
        // Faulting in tens of megabytes a small page at a time costs more than
        // decoding into them: huge pages where the kernel offers them.
        if (expected >= kLarge) {
            constexpr quintptr kHugePage = quintptr(2) << 20;
            const auto start = reinterpret_cast<quintptr>(m_text.data());
            const quintptr from = (start + kHugePage - 1) & ~(kHugePage - 1);
            const quintptr to = (start + quintptr(expected) * sizeof(QChar)) & ~(kHugePage - 1);
            // Only a hint: refused, the buffer keeps small pages.
            if (to > from)
                madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
        }
#endif
    }

    void append(const char *from, qsizetype count)
    {
        if (m_length + count > m_text.size())
            m_text.resize(qMax(m_length + count, m_text.size() * 2));
        QChar *const start = m_text.data();
        m_length = m_utf8.appendToBuffer(start + m_length, QByteArrayView(from, count)) - start;
    }

    QString take()
    {
        m_text.truncate(m_length);
        return std::move(m_text);
    }

private:
    QString m_text;
    qsizetype m_length = 0;
    // Stateless: each piece decodes alone. U+FEFF at the start of a piece is a
    // character of the value, never a byte-order mark to drop.
    QStringDecoder m_utf8 {QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

class Parser {
public:
    explicit Parser(
        const QByteArray &data, const ZTXMLPropertyListReader::EntryTaker *take = nullptr)
        : m_at(data.constData())
        , m_end(data.constData() + data.size())
        , m_take(take)
    {
    }

    ZTXMLPropertyListReader::Result read()
    {
        if (!skipProlog())
            return fail();
        Tag tag;
        if (!startTag(tag))
            return fail();
        QVariant value;
        if (tag.name == "plist") {
            if (tag.empty)
                return fail("the property list is empty");
            Tag inner;
            if (!skipMisc() || !startTag(inner))
                return fail();
            if (!takesTopLevel(inner, 2) || !valueOf(inner, 2, value) || !endTag("plist"))
                return fail();
        } else if (!takesTopLevel(tag, 1) || !valueOf(tag, 1, value)) {
            return fail();
        }
        if (!skipMisc() || m_at != m_end)
            return fail("the property list goes on after its end");
        return {value, {}};
    }

private:
    struct Tag {
        QByteArrayView name;
        bool empty = false; // <name/>
    };

    // Where entries are handed over, the top level must be a dictionary.
    bool takesTopLevel(const Tag &tag, int depth)
    {
        if (!m_take)
            return true;
        m_takenDepth = depth;
        return tag.name == "dict" || error("its top level is not a dictionary");
    }

    ZTXMLPropertyListReader::Result fail(const char *reason = nullptr)
    {
        return {{},
            QString::fromLatin1(reason ? reason
                    : m_error          ? m_error
                                       : "the file is not a property list")};
    }

    bool error(const char *reason)
    {
        if (!m_error)
            m_error = reason;
        return false;
    }

    bool startsWith(const char *text) const
    {
        const size_t length = std::strlen(text);
        return size_t(m_end - m_at) >= length && std::memcmp(m_at, text, length) == 0;
    }

    bool skipPast(const char *end)
    {
        const size_t length = std::strlen(end);
        for (const char *p = m_at; size_t(m_end - p) >= length; ++p) {
            p = static_cast<const char *>(std::memchr(p, end[0], size_t(m_end - p)));
            if (!p || size_t(m_end - p) < length)
                break;
            if (std::memcmp(p, end, length) == 0) {
                m_at = p + length;
                return true;
            }
        }
        return error("the file ends inside markup");
    }

    // Whitespace and comments between elements.
    bool skipMisc()
    {
        for (;;) {
            while (m_at != m_end && isSpace(*m_at))
                ++m_at;
            if (!startsWith("<!--"))
                return true;
            m_at += 4;
            if (!skipPast("-->"))
                return false;
        }
    }

    bool skipProlog()
    {
        // A byte-order mark may start the file.
        if (startsWith("\xef\xbb\xbf"))
            m_at += 3;
        for (;;) {
            if (!skipMisc())
                return false;
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (startsWith("<!DOCTYPE")) {
                // An internal subset is skipped whole.
                int brackets = 0;
                for (; m_at != m_end; ++m_at) {
                    if (*m_at == '[')
                        ++brackets;
                    else if (*m_at == ']')
                        --brackets;
                    else if (*m_at == '>' && brackets <= 0)
                        break;
                }
                if (m_at == m_end)
                    return error("the file ends inside its document type");
                ++m_at;
            } else {
                return true;
            }
        }
    }

    // A start tag; its attributes are skipped (quoted values may hold '>').
    bool startTag(Tag &tag)
    {
        if (m_at == m_end || *m_at != '<')
            return error("an element was expected");
        ++m_at;
        const char *name = m_at;
        while (m_at != m_end && !isSpace(*m_at) && *m_at != '>' && *m_at != '/')
            ++m_at;
        tag.name = QByteArrayView(name, m_at - name);
        if (tag.name.isEmpty())
            return error("an element has no name");
        char quote = 0;
        for (; m_at != m_end; ++m_at) {
            const char c = *m_at;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.empty = m_at[-1] == '/';
                ++m_at;
                return true;
            }
        }
        return error("the file ends inside a tag");
    }

    bool endTag(QByteArrayView name)
    {
        if (!skipMisc())
            return false;
        if (m_end - m_at < name.size() + 3 || m_at[0] != '<' || m_at[1] != '/'
            || std::memcmp(m_at + 2, name.data(), size_t(name.size())) != 0)
            return error("an element is not closed");
        m_at += 2 + name.size();
        while (m_at != m_end && isSpace(*m_at))
            ++m_at;
        if (m_at == m_end || *m_at != '>')
            return error("an element is not closed");
        ++m_at;
        return true;
    }

    // The text up to the element's end tag, with its entities and CDATA sections
    // resolved, as UTF-8.
    bool text(const Tag &tag, QByteArray &out, QByteArrayView &view)
    {
        out.clear();
        view = {};
        if (tag.empty)
            return true;
        const char *lt = nextMarkup();
        if (!lt)
            return error("the file ends inside a value");
        if (isPlainUpTo(lt)) {
            view = QByteArrayView(m_at, lt - m_at);
            m_at = lt;
            return endTag(tag.name);
        }
        // Entities and CDATA sections come out shorter than they are written,
        // so the text up to the first markup is mostly room enough.
        out.resize(lt - m_at);
        qsizetype used = 0;
        const bool read = unescaped(lt, [&](const char *from, qsizetype count) {
            if (used + count > out.size())
                out.resize(qMax(used + count, out.size() * 2));
            std::memcpy(out.data() + used, from, size_t(count));
            used += count;
        });
        if (!read)
            return false;
        out.truncate(used);
        view = QByteArrayView(out);
        return endTag(tag.name);
    }

    // A string's text as text() reads it, decoded as utf8Text() would
    // decode it whole. Where it holds entities, or runs to megabytes, it is
    // decoded a piece at a time straight into one buffer, so a name of
    // megabytes needs no copy of its bytes as well.
    bool string(const Tag &tag, QVariant &value)
    {
        if (tag.empty) {
            value = QString();
            return true;
        }
        const char *lt = nextMarkup();
        if (!lt)
            return error("the file ends inside a value");
        const qsizetype bytes = lt - m_at;
        const bool plain = isPlainUpTo(lt);
        if (plain && bytes < Utf8Decoder::kLarge) {
            value = utf8Text(QByteArrayView(m_at, bytes));
            m_at = lt;
            return endTag(tag.name);
        }
        // UTF-8 never takes fewer units than UTF-16; only CDATA after the
        // first markup can make the text longer than this.
        Utf8Decoder decoder(bytes);
        if (plain) {
            decoder.append(m_at, bytes);
            m_at = lt;
            value = decoder.take();
            return endTag(tag.name);
        }
        // A piece is cut before a plain ASCII byte only: no character, broken
        // or whole, spans the cut.
        constexpr qsizetype kPiece = 64 * 1024;
        m_piece.resize(2 * kPiece);
        qsizetype used = 0;
        const auto decodePiece = [&](qsizetype end) {
            decoder.append(m_piece.constData(), end);
            std::memmove(m_piece.data(), m_piece.constData() + end, size_t(used - end));
            used -= end;
        };
        // Where the last ASCII byte of the piece is, each byte looked at once.
        qsizetype lastPlain = -1;
        const bool read = unescaped(lt, [&](const char *from, qsizetype count) {
            for (qsizetype index = count - 1; index >= 0; --index) {
                if (uchar(from[index]) < 0x80) {
                    lastPlain = used + index;
                    break;
                }
            }
            if (used + count > m_piece.size())
                m_piece.resize(qMax(used + count, m_piece.size() * 2));
            std::memcpy(m_piece.data() + used, from, size_t(count));
            used += count;
            if (used >= kPiece && lastPlain > 0) {
                decodePiece(lastPlain);
                lastPlain = 0;
            }
        });
        if (!read)
            return false;
        decodePiece(used);
        value = decoder.take();
        return endTag(tag.name);
    }

    // The first '<' from here on, or null.
    const char *nextMarkup() const
    {
        return static_cast<const char *>(std::memchr(m_at, '<', size_t(m_end - m_at)));
    }

    // Plain text up to the end tag at lt: the usual case.
    bool isPlainUpTo(const char *lt) const
    {
        return !std::memchr(m_at, '&', size_t(lt - m_at)) && lt + 1 != m_end && lt[1] == '/';
    }

    // Reads the text up to its end tag, handing its bytes to put as they are
    // resolved; lt is the first '<' from here on.
    template<typename Put> bool unescaped(const char *lt, Put &&put)
    {
        // The next '<' at or after m_at, looked for again once passed.
        const char *markup = lt;
        for (;;) {
            if (m_at == m_end)
                return error("the file ends inside a value");
            const char c = *m_at;
            if (c == '<') {
                if (startsWith("<![CDATA[")) {
                    m_at += 9;
                    const char *cdata = m_at;
                    if (!skipPast("]]>"))
                        return false;
                    put(cdata, m_at - 3 - cdata);
                } else if (startsWith("<!--")) {
                    m_at += 4;
                    if (!skipPast("-->"))
                        return false;
                } else {
                    return true;
                }
            } else if (c == '&') {
                char character[4];
                qsizetype length = 0;
                if (!entity(character, length))
                    return false;
                put(character, length);
            } else {
                if (markup < m_at) {
                    markup = nextMarkup();
                    if (!markup)
                        markup = m_end;
                }
                // Up to the next entity or markup at once.
                const char *amp =
                    static_cast<const char *>(std::memchr(m_at, '&', size_t(markup - m_at)));
                const char *stop = amp ? amp : markup;
                put(m_at, stop - m_at);
                m_at = stop;
            }
        }
    }

    // The character an entity stands for, as UTF-8.
    bool entity(char (&out)[4], qsizetype &length)
    {
        static constexpr std::pair<std::string_view, char> named[] {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto &[written, character] : named) {
            if (size_t(m_end - m_at) >= written.size()
                && std::memcmp(m_at, written.data(), written.size()) == 0) {
                m_at += written.size();
                out[0] = character;
                length = 1;
                return true;
            }
        }
        const char *semicolon = static_cast<const char *>(
            std::memchr(m_at, ';', size_t(qMin<qsizetype>(m_end - m_at, 12))));
        if (!semicolon)
            return error("an entity is not closed");
        const QByteArrayView name(m_at + 1, semicolon - m_at - 1);
        m_at = semicolon + 1;
        if (name.startsWith('#')) {
            // XML has the small x alone: "&#X41;" is no reference.
            const bool hex = name.size() > 1 && name[1] == 'x';
            const QByteArrayView digits = name.sliced(hex ? 2 : 1);
            uint32_t code = 0;
            const auto [end, failure] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (failure != std::errc() || end != digits.data() + digits.size() || code == 0
                || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return error("a character reference is not valid");
            // Encoded by hand: a conversion from UCS-4 would drop U+FEFF as a
            // byte-order mark.
            if (code < 0x80) {
                out[0] = char(code);
                length = 1;
            } else if (code < 0x800) {
                out[0] = char(0xc0 | (code >> 6));
                out[1] = char(0x80 | (code & 0x3f));
                length = 2;
            } else if (code < 0x10000) {
                out[0] = char(0xe0 | (code >> 12));
                out[1] = char(0x80 | ((code >> 6) & 0x3f));
                out[2] = char(0x80 | (code & 0x3f));
                length = 3;
            } else {
                out[0] = char(0xf0 | (code >> 18));
                out[1] = char(0x80 | ((code >> 12) & 0x3f));
                out[2] = char(0x80 | ((code >> 6) & 0x3f));
                out[3] = char(0x80 | (code & 0x3f));
                length = 4;
            }
        } else {
            return error("an entity is not known");
        }
        return true;
    }

    const QString &key(QByteArrayView utf8)
    {
        // A database repeats a handful of keys many thousand times: one shared
        // string each.
        for (const auto &[bytes, string] : m_keys) {
            if (bytes == utf8)
                return string;
        }
        if (m_keys.size() >= 64)
            m_keys.erase(m_keys.begin());
        m_keys.emplace_back(utf8.toByteArray(), utf8Text(utf8));
        return m_keys.back().second;
    }

    static QByteArrayView trimmed(QByteArrayView text)
    {
        while (!text.isEmpty() && isSpace(text.front()))
            text = text.sliced(1);
        while (!text.isEmpty() && isSpace(text.back()))
            text.chop(1);
        return text;
    }

    bool integer(QByteArrayView text, QVariant &value)
    {
        text = trimmed(text);
        bool negative = false;
        if (!text.isEmpty() && (text.front() == '-' || text.front() == '+')) {
            negative = text.front() == '-';
            text = text.sliced(1);
        }
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text = text.sliced(2);
        }
        quint64 magnitude = 0;
        const auto [end, failure] =
            std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        if (text.isEmpty() || failure != std::errc() || end != text.data() + text.size())
            return error("an integer is not valid");
        if (!negative) {
            value = magnitude <= quint64(std::numeric_limits<qint64>::max())
                ? QVariant::fromValue(qint64(magnitude))
                : QVariant::fromValue(magnitude);
            return true;
        }
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return error("an integer is out of range");
        value = QVariant::fromValue(qint64(0 - magnitude));
        return true;
    }

    bool real(QByteArrayView text, QVariant &value)
    {
        text = trimmed(text);
        const QByteArray lower = text.toByteArray().toLower();
        if (lower == "nan") {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (lower == "+infinity" || lower == "infinity" || lower == "inf" || lower == "+inf") {
            value = std::numeric_limits<double>::infinity();
            return true;
        }
        if (lower == "-infinity" || lower == "-inf") {
            value = -std::numeric_limits<double>::infinity();
            return true;
        }
        if (text.startsWith('+'))
            text = text.sliced(1);
        double number = 0;
        // from_chars reads in the C locale, whatever the user's is.
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.isEmpty() || (failure != std::errc() && failure != std::errc::result_out_of_range)
            || end != text.data() + text.size())
            return error("a real number is not valid");
        value = number;
        return true;
    }

    static bool digits(QByteArrayView text, qsizetype at, qsizetype count, int &number)
    {
        if (at + count > text.size())
            return false;
        number = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            number = number * 10 + (text[i] - '0');
        }
        return true;
    }

    // "Y-MM-DDTHH:MM:SSZ"; the year has no fixed width. A fraction of a second
    // that other writers add is dropped, as the program keeps whole seconds.
    bool date(QByteArrayView text, QVariant &value)
    {
        text = trimmed(text);
        if (const qsizetype point = text.lastIndexOf('.'); point > 0 && text.endsWith('Z')) {
            const QByteArrayView fraction = text.sliced(point + 1, text.size() - point - 2);
            if (fraction.isEmpty() || !std::all_of(fraction.begin(), fraction.end(), [](char c) {
                    return c >= '0' && c <= '9';
                }))
                return error("a date is not valid");
            text = text.first(point);
            // Put the zone back after the whole seconds.
            m_dateBuffer = text.toByteArray() + 'Z';
            text = m_dateBuffer;
        }
        const qsizetype dash = text.indexOf('-', 1);
        qint64 year = 0;
        int month = 0, day = 0, hour = 0, minute = 0, second = 0;
        const bool ok = dash > 0
            && std::from_chars(text.data(), text.data() + dash, year).ptr == text.data() + dash
            && text.size() == dash + 16 && digits(text, dash + 1, 2, month) && text[dash + 3] == '-'
            && digits(text, dash + 4, 2, day) && text[dash + 6] == 'T'
            && digits(text, dash + 7, 2, hour) && text[dash + 9] == ':'
            && digits(text, dash + 10, 2, minute) && text[dash + 12] == ':'
            && digits(text, dash + 13, 2, second) && text[dash + 15] == 'Z'
            && std::llabs(year) <= kLargestYear;
        const QDate calendarDay = ok ? QDate(int(year), month, day) : QDate();
        const QTime time = ok ? QTime(hour, minute, second) : QTime();
        if (!calendarDay.isValid() || !time.isValid())
            return error("a date is not valid");
        value = QDateTime(calendarDay, time, Qt::UTC);
        return true;
    }

    bool valueOf(const Tag &tag, int depth, QVariant &value)
    {
        if (depth > kZTMaximumNestingDepth)
            return error("the file is nested too deeply");
        const QByteArrayView name = tag.name;
        if (name == "dict")
            return dict(tag, depth, value);
        if (name == "array")
            return array(tag, depth, value);
        if (name == "true" || name == "false") {
            value = name == "true";
            return tag.empty || endTag(name);
        }
        if (name == "string" || name == "key")
            return string(tag, value);
        QByteArray buffer;
        QByteArrayView content;
        if (!text(tag, buffer, content))
            return false;
        if (name == "integer")
            return integer(content, value);
        if (name == "real")
            return real(content, value);
        if (name == "date")
            return date(content, value);
        if (name == "data") {
            // Whitespace between the lines is skipped.
            value = QByteArray::fromBase64(content.toByteArray());
            return true;
        }
        return error("the file holds an element no property list has");
    }

    bool array(const Tag &tag, int depth, QVariant &value)
    {
        QVariantList list;
        if (!tag.empty) {
            for (;;) {
                if (!skipMisc())
                    return false;
                if (startsWith("</"))
                    break;
                Tag item;
                if (!startTag(item))
                    return false;
                list.append(QVariant());
                if (!valueOf(item, depth + 1, list.last()))
                    return false;
            }
            if (!endTag("array"))
                return false;
        }
        value = std::move(list);
        return true;
    }

    bool dict(const Tag &tag, int depth, QVariant &value)
    {
        QVariantMap map;
        if (!tag.empty) {
            QByteArray buffer;
            for (;;) {
                if (!skipMisc())
                    return false;
                if (startsWith("</"))
                    break;
                Tag keyTag;
                if (!startTag(keyTag))
                    return false;
                if (keyTag.name != "key")
                    return error("a dictionary holds a value without a key");
                QByteArrayView keyText;
                if (!text(keyTag, buffer, keyText))
                    return false;
                const QString name = key(keyText);
                if (!skipMisc())
                    return false;
                Tag valueTag;
                if (!startTag(valueTag))
                    return false;
                QVariant item;
                if (!valueOf(valueTag, depth + 1, item))
                    return false;
                if (depth == m_takenDepth) {
                    (*m_take)(name, std::move(item));
                    continue;
                }
                // Keys written in order go in at the end without a search.
                if (map.isEmpty() || (map.lastKey() < name))
                    map.insert(map.cend(), name, std::move(item));
                else
                    map.insert(name, std::move(item));
            }
            if (!endTag("dict"))
                return false;
        }
        value = std::move(map);
        return true;
    }

    const char *m_at;
    const char *const m_end;
    const char *m_error = nullptr;
    const ZTXMLPropertyListReader::EntryTaker *m_take;
    // The depth of the dictionary whose entries are handed over, or none.
    int m_takenDepth = -1;
    std::vector<std::pair<QByteArray, QString>> m_keys;
    // What string() has resolved and not yet decoded.
    QByteArray m_piece;
    QByteArray m_dateBuffer;
};

} // namespace

ZTXMLPropertyListReader::Result ZTXMLPropertyListReader::read(const QByteArray &data)
{
    return Parser(data).read();
}

QString ZTXMLPropertyListReader::readEntries(const QByteArray &data, const EntryTaker &take)
{
    return Parser(data, &take).read().errorString;
}
