#include "core/integrations/ZTListReader.h"

#include "ztcore/ZTDownloadCenter.h"

#include <gtest/gtest.h>

namespace {
namespace ZTListReaderTestFile {

namespace {

QVariant json(const char *text)
{
    return ZTDownloadCenter::parseJSON(QByteArray(text)).value_or(QVariant());
}

} // namespace

TEST(ZTListReader, JSONObjectsAreAListOfObjectsOnly)
{
    struct Case {
        const char *json;
        std::optional<qsizetype> objects;
    };
    const Case cases[] = {
        {R"([{"id": 1}, {}])", 2},
        {"[]", 0},
        // One element that is no object makes the whole list unusable.
        {R"([{"id": 1}, 2])", std::nullopt},
        {R"([[{"id": 1}]])", std::nullopt},
        {R"({"id": 1})", std::nullopt},
        {"null", std::nullopt},
        {"\"[]\"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto objects = ZTListReader::jsonObjects(json(c.json));
        EXPECT_EQ(objects ? std::optional(objects->size()) : std::nullopt, c.objects) << c.json;
    }
}

} // namespace ZTListReaderTestFile
} // namespace
