#pragma once

#include <QLocale>

#include <string>

// For its lifetime ICU's default locale is Thai with the Buddhist calendar (the year
// 2017 is 2560 there) and Qt's default locale is Thai: a date formatted with the user's
// locale or calendar instead of the POSIX one shows. When ICU does not take it the test
// fails, so it never passes without having checked anything.
class ZTBuddhistCalendarScope {
public:
    ZTBuddhistCalendarScope();
    ~ZTBuddhistCalendarScope();
    ZTBuddhistCalendarScope(const ZTBuddhistCalendarScope &) = delete;
    ZTBuddhistCalendarScope &operator=(const ZTBuddhistCalendarScope &) = delete;

private:
    // ICU's default locale before, by its name.
    std::string m_previousICU;
    QLocale m_previousQt;
};
