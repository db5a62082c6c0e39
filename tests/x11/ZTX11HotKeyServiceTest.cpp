/*
 * Exercises the global hot key service against a real X server. A second X connection plays both
 * the keyboard, by sending key events, and another program, by grabbing combinations itself.
 * Presses travel from that client through the server to the shared service, whose handler appends
 * their ids to a list that the tests count. Since events arrive asynchronously, an expected press
 * is waited for, and an unwanted one is ruled out by processing events for a while before
 * counting.
 */
#include "ZTX11TestClient.h"
#include "ztcore/platform/ZTHotKeyService.h"
#include "ztcore/platform/ZTKeyCodeMap.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {
namespace ZTX11HotKeyServiceTestFile {

namespace {

constexpr qint64 keyK = 40;
// The same key as keyK, as the X server numbers it: the service takes 40, the client sends 45.
constexpr quint8 xKeyK = 45;
constexpr quint32 control = ZTKeyCodeMap::controlKey;
constexpr quint32 option = ZTKeyCodeMap::optionKey;
constexpr quint32 command = ZTKeyCodeMap::commandKey;
constexpr quint32 shift = ZTKeyCodeMap::shiftKey;

class ZTX11HotKeyServiceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a connected
    // client and an available service.
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(m_client.isConnected());
        ASSERT_TRUE(service().isAvailable());
        service().setPressHandler([this](const ZTHotKeyID &id) { m_pressed.append(id); });
    }

    static ZTHotKeyService &service() { return ZTHotKeyService::shared(); }

    // The count is a running total, since the list is not emptied within a test. More presses than
    // asked for also satisfy the wait, so a test that forbids extras has to compare the size
    // afterwards.
    bool waitForPresses(int count)
    {
        return ZTProcessEventsUntil([&] { return m_pressed.size() >= count; }, 3000);
    }

    ZTX11TestClient m_client;
    QList<ZTHotKeyID> m_pressed;
};

} // namespace

TEST_F(ZTX11HotKeyServiceTest, APressReachesTheHandlerOncePerPress)
{
    ASSERT_EQ(
        service().registerHotKey(keyK, control, {0x5f76656b, 40}).status, ZTHotKeyStatus::noError);

    m_client.type(xKeyK, {ZTX11TestClient::controlKey});
    ASSERT_TRUE(waitForPresses(1));
    EXPECT_EQ(m_pressed.first(), (ZTHotKeyID {0x5f76656b, 40}));

    // Held down: auto-repeat presses without releases act no more.
    m_client.press(ZTX11TestClient::controlKey);
    // Three presses and one release count as a single press, which brings the total from 1 to 2.
    m_client.press(xKeyK);
    m_client.press(xKeyK);
    m_client.press(xKeyK);
    m_client.release(xKeyK);
    m_client.release(ZTX11TestClient::controlKey);
    m_client.sync();
    ASSERT_TRUE(waitForPresses(2));
    // The wait above returns at the second press; this leaves time for a wrong third one to show
    // up.
    ZTProcessEventsFor(200);
    EXPECT_EQ(m_pressed.size(), 2);

    // Other modifiers are not this shortcut.
    m_client.type(xKeyK, {ZTX11TestClient::controlKey, ZTX11TestClient::shiftKey});
    m_client.type(xKeyK);
    ZTProcessEventsFor(200);
    EXPECT_EQ(m_pressed.size(), 2);
}

TEST_F(ZTX11HotKeyServiceTest, ModifiersMapToTheirKeys)
{
    struct ModifierCase {
        quint32 modifiers;
        std::initializer_list<quint8> keys;
    };
    const ModifierCase cases[] = {
        {control | option, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey}},
        {command, {ZTX11TestClient::superKey}},
        {command | shift, {ZTX11TestClient::superKey, ZTX11TestClient::shiftKey}},
    };
    int expected = 0;
    for (const ModifierCase &modifier : cases) {
        SCOPED_TRACE(modifier.modifiers);
        const auto registration = service().registerHotKey(keyK, modifier.modifiers, {1, 40});
        ASSERT_EQ(registration.status, ZTHotKeyStatus::noError);
        m_client.type(xKeyK, modifier.keys);
        EXPECT_TRUE(waitForPresses(++expected));
        // Released before the next round, so that each press can only come from the modifiers
        // under test.
        service().unregisterHotKey(*registration.ref);
    }
}

TEST_F(ZTX11HotKeyServiceTest, CapsLockAndNumLockDoNotSwallowShortcuts)
{
    ASSERT_EQ(
        service().registerHotKey(keyK, control | option, {1, 40}).status, ZTHotKeyStatus::noError);
    const std::initializer_list<quint8> chord {
        ZTX11TestClient::controlKey, ZTX11TestClient::altKey};

    // X counts the locks as modifiers, and a grab matches only its exact modifier state. Control
    // and Alt are 0x04 | 0x08 = 0x0c, but with Caps Lock (0x02) on the press arrives as 0x0e, so
    // each lock state needs a grab of its own. The taps toggle the locks through Caps, both, then
    // Num alone.
    m_client.tap(ZTX11TestClient::capsLockKey);
    m_client.type(xKeyK, chord);
    EXPECT_TRUE(waitForPresses(1)) << "Caps Lock on";
    m_client.tap(ZTX11TestClient::numLockKey);
    m_client.type(xKeyK, chord);
    EXPECT_TRUE(waitForPresses(2)) << "Caps Lock and Num Lock on";
    m_client.tap(ZTX11TestClient::capsLockKey);
    m_client.type(xKeyK, chord);
    EXPECT_TRUE(waitForPresses(3)) << "Num Lock on";
    // The lock state belongs to the server and would outlast this test, so it is switched off
    // again.
    m_client.tap(ZTX11TestClient::numLockKey);
}

TEST_F(ZTX11HotKeyServiceTest, ACombinationGrabbedByAnotherProgramIsTaken)
{
    // The X masks for Control (0x04) and Mod1 (0x08), the latter being Alt here. The server lets
    // only one client hold a given key and modifier combination.
    ASSERT_TRUE(m_client.grab(xKeyK, 0x04 | 0x08));
    EXPECT_TRUE(service().isTakenElsewhere(keyK, control | option));
    const ZTHotKeyRegistration refused = service().registerHotKey(keyK, control | option, {1, 40});
    EXPECT_EQ(refused.status, ZTHotKeyStatus::alreadyRegistered);
    EXPECT_FALSE(refused.ref.has_value());
    EXPECT_FALSE(service().isTakenElsewhere(keyK, control)) << "other modifiers are free";

    // The refused attempt left no partial grab behind: the other program still
    // gets its key, and once it lets go the combination is ours.
    m_client.ungrab(xKeyK, 0x04 | 0x08);
    EXPECT_FALSE(service().isTakenElsewhere(keyK, control | option));
    EXPECT_EQ(
        service().registerHotKey(keyK, control | option, {1, 40}).status, ZTHotKeyStatus::noError);
    m_client.type(xKeyK, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey});
    EXPECT_TRUE(waitForPresses(1));
}

TEST_F(ZTX11HotKeyServiceTest, AReleasedCombinationIsFreeForOthersAndNoLongerOurs)
{
    const auto registration = service().registerHotKey(keyK, control, {1, 40});
    ASSERT_EQ(registration.status, ZTHotKeyStatus::noError);
    EXPECT_FALSE(m_client.grab(xKeyK, 0x04)) << "ours while registered";
    service().unregisterHotKey(*registration.ref);
    // 0x02 is the Lock mask. A variant left grabbed by the service would make this fail even
    // though the plain combination was free.
    EXPECT_TRUE(m_client.grab(xKeyK, 0x04 | 0x02)) << "the Caps Lock variant was released too";
    EXPECT_TRUE(m_client.grab(xKeyK, 0x04));
    m_client.type(xKeyK, {ZTX11TestClient::controlKey});
    ZTProcessEventsFor(200);
    // The client's own grab now receives the key, and the service must not report it.
    EXPECT_TRUE(m_pressed.isEmpty());
}

TEST_F(ZTX11HotKeyServiceTest, KeysWithoutAPlaceAreInvalid)
{
    EXPECT_EQ(service().registerHotKey(52, control, {1, 52}).status, ZTHotKeyStatus::invalidKey);
    EXPECT_EQ(service().registerHotKey(-1, control, {1, 0}).status, ZTHotKeyStatus::invalidKey);
    EXPECT_TRUE(service().registrations().isEmpty());
}

TEST_F(ZTX11HotKeyServiceTest, ShortcutsAreGrabbedAgainWhenNumLockMovesToAnotherModifier)
{
    ASSERT_EQ(service().registerHotKey(keyK, control, {1, 40}).status, ZTHotKeyStatus::noError);

    // Move Num Lock from Mod2 to Mod3, as a keyboard-mapping tool would.
    xcb_connection_t *connection = m_client.connection();
    xcb_get_modifier_mapping_reply_t *mapping =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    ASSERT_NE(mapping, nullptr);
    const int perModifier = mapping->keycodes_per_modifier;
    // The mapping is a table of eight modifiers with perModifier slots each, where 0 marks an
    // empty slot.
    QList<xcb_keycode_t> keycodes(8 * perModifier, 0);
    const xcb_keycode_t *current = xcb_get_modifier_mapping_keycodes(mapping);
    for (int index = 0; index < keycodes.size(); ++index)
        keycodes[index] = current[index] == ZTX11TestClient::numLockKey ? 0 : current[index];
    // The rows run Shift, Lock, Control, Mod1 to Mod5, so Mod3 has index 5; with 4 slots per
    // modifier its row starts at 20.
    constexpr int mod3 = 5;
    keycodes[mod3 * perModifier] = ZTX11TestClient::numLockKey;
    // The current pointer lies inside this reply, so it can be freed only after the copy.
    std::free(mapping);
    std::free(xcb_set_modifier_mapping_reply(
        connection, xcb_set_modifier_mapping(connection, perModifier, keycodes.data()), nullptr));
    // Gives the service time to hear of the new mapping and renew its grabs before the key is
    // pressed.
    ZTProcessEventsFor(300);

    // Num Lock now sets Mod3 (0x20), so the press arrives as 0x24; a grab made for Mod2 (0x14)
    // would miss it.
    m_client.tap(ZTX11TestClient::numLockKey);
    m_client.type(xKeyK, {ZTX11TestClient::controlKey});
    EXPECT_TRUE(waitForPresses(1));
    m_client.tap(ZTX11TestClient::numLockKey);
}

} // namespace ZTX11HotKeyServiceTestFile
} // namespace
