#include "ZTX11TestClient.h"

#include "ztcore/platform/ZTX11IdleTimeSource.h"

#include <gtest/gtest.h>

TEST(ZTX11IdleTimeSource, InputThroughTheServerResetsTheIdleSeconds)
{
    const auto source = ZTX11IdleTimeSource::create();
    ASSERT_NE(source, nullptr) << "the test display has the screen-saver extension";
    ZTX11TestClient client;
    ASSERT_TRUE(client.isConnected());

    client.tap(ZTX11TestClient::shiftKey);
    // Nobody touches the keyboard: the idle seconds grow.
    std::optional<double> idle;
    ASSERT_TRUE(ZTProcessEventsUntil([&] {
        idle = source->secondsSinceLastInput();
        return idle && *idle >= 0.5;
    }));

    // A key typed through XTEST counts as the user coming back.
    client.tap(ZTX11TestClient::shiftKey);
    const std::optional<double> afterInput = source->secondsSinceLastInput();
    ASSERT_TRUE(afterInput.has_value());
    EXPECT_LT(*afterInput, *idle);
    EXPECT_LT(*afterInput, 0.5);
    EXPECT_GE(*afterInput, 0.0);
}
