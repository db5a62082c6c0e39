#pragma once

#include <QByteArray>

#include <ctime>

// Sets the process's local time zone (TZ) for its lifetime, then restores it.
class ZTTestTimeZone {
public:
    explicit ZTTestTimeZone(const char *ianaID)
        : m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
        , m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", ianaID);
        tzset();
    }
    ~ZTTestTimeZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZTTestTimeZone(const ZTTestTimeZone &) = delete;
    ZTTestTimeZone &operator=(const ZTTestTimeZone &) = delete;

private:
    bool m_hadPrevious;
    QByteArray m_previous;
};
