#include "support/ZTGermanLocaleScope.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {
namespace ZTGermanLocaleScopeTestFile {

namespace {

// How printf, strtod, the C++ streams and Qt write and read one and a half.
std::string numbers()
{
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    std::ostringstream stream;
    stream.imbue(std::locale());
    stream << 1.5;
    const std::string parsed = std::strtod("1,5", nullptr) == 1.5 ? "1,5 reads" : "1,5 stops";
    return std::string(printed) + ' ' + stream.str() + ' ' + parsed + ' '
        + QLocale().toString(1.5).toStdString() + ' '
        + std::to_string(std::localeconv()->decimal_point[0] == ',');
}

} // namespace

// Inside the scope every way a number can slip into a wire format writes the German
// way; after it, the program's own locale is back.
TEST(ZTGermanLocaleScope, EveryNumberFormatIsGermanInsideAndRestoredAfter)
{
    const std::string before = numbers();
    {
        const ZTGermanLocaleScope german;
        ASSERT_TRUE(german.isSet());
        EXPECT_EQ(numbers(), "1,5 1,5 1,5 reads 1,5 1");
    }
    EXPECT_EQ(numbers(), before);
    EXPECT_EQ(before, "1.5 1.5 1,5 stops 1.5 0");
}

} // namespace ZTGermanLocaleScopeTestFile
} // namespace
