/*
 * Exercises the rules for registering hot keys on a fake service, which lets the tests count grabs
 * and probes, mark combinations as taken by others and simulate presses. Registering gives a
 * status and, on success, a ref; the ref is what releases the combination later, while the ID
 * handed in is what the press handler receives. The last test asks the shared service instead and
 * expects to run without an X display.
 */
#include "support/ZTFakeHotKeyService.h"

#include <gtest/gtest.h>

namespace {
namespace ZTHotKeyServiceTestFile {

namespace {

constexpr quint32 control = ZTKeyCodeMap::controlKey;
constexpr quint32 option = ZTKeyCodeMap::optionKey;
constexpr quint32 function = ZTKeyCodeMap::functionKey;
constexpr qint64 keyK = 40;

} // namespace

TEST(ZTHotKeyService, RegistersOnceAndRefusesASecondHolderOfTheSameKeys)
{
    ZTFakeHotKeyService service;
    const ZTHotKeyRegistration first = service.registerHotKey(keyK, control, {1, 40});
    ASSERT_EQ(first.status, ZTHotKeyStatus::noError);
    ASSERT_TRUE(first.ref.has_value());
    EXPECT_EQ(first.ref->keyCode, keyK);
    EXPECT_EQ(first.ref->modifiers, control);

    // The Function flag does not make another grab.
    for (quint32 modifiers : {control, control | function}) {
        // The first round repeats the held combination, the second adds Function to it. A refused
        // caller gets no ref, so it has nothing with which to release the first holder's grab.
        const ZTHotKeyRegistration second = service.registerHotKey(keyK, modifiers, {2, 40});
        EXPECT_EQ(second.status, ZTHotKeyStatus::alreadyRegistered);
        EXPECT_FALSE(second.ref.has_value());
    }
    EXPECT_EQ(service.grabCount, 1);

    // Other modifiers are another combination.
    EXPECT_EQ(
        service.registerHotKey(keyK, control | option, {3, 40}).status, ZTHotKeyStatus::noError);
    EXPECT_EQ(service.registrations().size(), 2);
}

TEST(ZTHotKeyService, ReleasingOneRegistrationLeavesTheOthers)
{
    ZTFakeHotKeyService service;
    const auto first = service.registerHotKey(keyK, control, {1, 40});
    const auto second = service.registerHotKey(keyK, option, {2, 40});
    // Both registrations share the key and differ in modifiers alone, so a release that went by
    // key would drop the second one too.
    service.unregisterHotKey(*first.ref);
    service.unregisterHotKey(*first.ref); // twice: no effect
    EXPECT_EQ(service.grabs, (QList<ZTFakeHotKeyService::Combination> {{keyK, option}}));
    EXPECT_FALSE(service.holds(keyK, control));
    EXPECT_TRUE(service.holds(keyK, option));
    EXPECT_EQ(service.registrations(), QList<ZTHotKeyRef> {*second.ref});

    // Free again for whoever asks next.
    EXPECT_EQ(service.registerHotKey(keyK, control, {3, 40}).status, ZTHotKeyStatus::noError);
}

TEST(ZTHotKeyService, RefusedGrabsRegisterNothing)
{
    ZTFakeHotKeyService service;
    service.takenElsewhere.insert({keyK, control});
    EXPECT_EQ(
        service.registerHotKey(keyK, control, {1, 40}).status, ZTHotKeyStatus::alreadyRegistered);
    // Key code 52 has no X keycode, so it is refused as invalid, although nobody holds it.
    EXPECT_EQ(service.registerHotKey(52, control, {1, 52}).status, ZTHotKeyStatus::invalidKey);
    EXPECT_TRUE(service.registrations().isEmpty());
}

TEST(ZTHotKeyService, PressesReachTheHandlerWithTheRegisteredID)
{
    ZTFakeHotKeyService service;
    QList<ZTHotKeyID> pressed;
    service.setPressHandler([&](const ZTHotKeyID &id) { pressed.append(id); });
    // Registered with Function but pressed without it: X has no bit for that flag, so the press
    // arrives as Control alone and must still match.
    service.registerHotKey(keyK, control | function, {0x5f76656b, 40});

    service.press(keyK, control);
    service.press(keyK, control | option); // not registered
    service.press(0, control);
    // One entry from three presses: the added Option makes another combination, and key 0 was not
    // registered.
    EXPECT_EQ(pressed, (QList<ZTHotKeyID> {{0x5f76656b, 40}}));
}

TEST(ZTHotKeyService, OnlyCombinationsWeDoNotHoldAreProbed)
{
    ZTFakeHotKeyService service;
    service.takenElsewhere.insert({keyK, option});
    service.registerHotKey(keyK, control, {1, 40});

    EXPECT_FALSE(service.isTakenElsewhere(keyK, control | function));
    EXPECT_EQ(service.probeCount, 0) << "probing our own grab would release it";
    EXPECT_TRUE(service.isTakenElsewhere(keyK, option));
    EXPECT_FALSE(service.isTakenElsewhere(keyK, control | option));
    // One probe each for Option and Control with Option; the combination held here added none.
    EXPECT_EQ(service.probeCount, 2);
}

TEST(ZTHotKeyService, WithoutAnXDisplayTheSharedServiceIsUnavailable)
{
    ZTHotKeyService &service = ZTHotKeyService::shared();
    EXPECT_FALSE(service.isAvailable());
    const ZTHotKeyRegistration registration = service.registerHotKey(keyK, control, {1, 40});
    EXPECT_EQ(registration.status, ZTHotKeyStatus::unavailable);
    EXPECT_FALSE(registration.ref.has_value());
    // With no display to ask, a combination counts as not taken.
    EXPECT_FALSE(service.isTakenElsewhere(keyK, control));
}

} // namespace ZTHotKeyServiceTestFile
} // namespace
