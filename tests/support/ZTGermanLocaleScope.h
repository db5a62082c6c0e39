#pragma once

#include <QLocale>

#include <locale>
#include <string>

// For its lifetime the whole process writes numbers the German way: the C library's
// locale (LC_ALL, so printf and strtod use "1,5" on every thread), the C++ global locale
// and Qt's default locale. A wire format that goes through any of them shows the slip.
// The locale is built when the system has not generated it; when it cannot be had at all
// the test fails, so it never passes without having checked anything.
//
//     const ZTGermanLocaleScope german;
//     account->postTime(*node);   // "1.5", never "1,5"
class ZTGermanLocaleScope {
public:
    ZTGermanLocaleScope();
    ~ZTGermanLocaleScope();
    ZTGermanLocaleScope(const ZTGermanLocaleScope &) = delete;
    ZTGermanLocaleScope &operator=(const ZTGermanLocaleScope &) = delete;

    // Whether every locale above is German now.
    bool isSet() const { return m_isSet; }

private:
    std::string m_previousC;
    std::locale m_previousStd;
    QLocale m_previousQt;
    bool m_isSet = false;
};
