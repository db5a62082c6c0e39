#include "ZTLogText.h"

#include "ZTLog.h"

void ZTLog(const ZTLogText &message, const char *method, const char *file, int line)
{
    ZTDebugLog::write(
        QStringLiteral("debug"), message.start(), message.length(), method, file, line);
}

ZTLogText &ZTLogText::operator<<(QStringView text)
{
    // One character more than a line keeps tells whether the line is cut, and
    // whether its last character is half of a pair.
    const qsizetype room = ZTDebugLog::maximumMessageLength + 1 - m_start.size();
    if (room > 0)
        m_start.append(text.first(qMin(room, text.size())));
    m_length += text.size();
    return *this;
}
