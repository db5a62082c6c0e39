/*
 * Switches the Qt, C++ and C locales to German, checks the result with one printf, and puts all
 * three back on destruction, even when the constructor returned early after a failure.
 */
#include "ZTGermanLocaleScope.h"

#include "ZTGermanLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <stdexcept>

namespace {

const char *const kGermanLocale = "de_DE.UTF-8";

} // namespace

// The default-constructed m_previousStd and m_previousQt capture the global locales before the
// body changes them; setlocale's string is copied because later calls may overwrite it.
ZTGermanLocaleScope::ZTGermanLocaleScope()
    : m_previousC(std::setlocale(LC_ALL, nullptr))
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (!ZTMakeGermanLocaleAvailable()) {
        ADD_FAILURE() << "the C library's " << kGermanLocale
                      << " locale is missing and could not be built (localedef and the "
                         "\"locales\" package)";
        return;
    }
    try {
        // Sets the C library's locale too.
        std::locale::global(std::locale(kGermanLocale));
    } catch (const std::runtime_error &error) {
        ADD_FAILURE() << "the C++ locale " << kGermanLocale << " cannot be made: " << error.what();
        return;
    }
    std::setlocale(LC_ALL, kGermanLocale);
    // Proof that a printf slip would show.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    m_isSet = std::string(printed) == "1,5";
    if (!m_isSet)
        ADD_FAILURE() << "printf wrote " << printed << " under " << kGermanLocale;
}

ZTGermanLocaleScope::~ZTGermanLocaleScope()
{
    std::locale::global(m_previousStd);
    // Must follow std::locale::global(), which sets the C locale too when given a named locale.
    std::setlocale(LC_ALL, m_previousC.c_str());
    QLocale::setDefault(m_previousQt);
}
