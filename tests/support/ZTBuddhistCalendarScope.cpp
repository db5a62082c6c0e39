/*
 * Swaps Qt's and ICU's default locales for Thai ones in the constructor and puts both back in the
 * destructor.
 */
#include "ZTBuddhistCalendarScope.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <memory>

// m_previousQt has no initializer here: a default-constructed QLocale copies the current default,
// and members are built before the body changes it.
ZTBuddhistCalendarScope::ZTBuddhistCalendarScope()
    : m_previousICU(icu::Locale::getDefault().getName())
{
    QLocale::setDefault(QLocale(QLocale::Thai, QLocale::Thailand));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist"), status);
    // Proof that a formatter left at the defaults would write the Buddhist year.
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar || std::string(calendar->getType()) != "buddhist")
        ADD_FAILURE() << "ICU's default calendar is not the Buddhist one";
}

ZTBuddhistCalendarScope::~ZTBuddhistCalendarScope()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(m_previousICU.c_str()), status);
    QLocale::setDefault(m_previousQt);
}
