#pragma once

#include <QString>

// A log message put together a piece at a time that keeps no more of its text
// than a line of the log shows: a name of megabytes in it is not copied whole,
// and the line says as much as if it had been. ZT_LOG takes it as a message.
class ZTLogText {
public:
    ZTLogText &operator<<(QStringView text);

    QStringView start() const { return m_start; }
    qsizetype length() const { return m_length; }

private:
    QString m_start;
    qsizetype m_length = 0;
};

void ZTLog(const ZTLogText &message, const char *method, const char *file, int line);
