/*
 * Checks how SRValidator decides whether a key combination may become a shortcut, and what it
 * tells the user when it may not. The tests call isKeyCodeAndFlagsTaken with a key code and Carbon
 * flags, mostly passing an SRValidationError to be filled, and compare the answer and the texts.
 * The layout, the hot-key service and the main menu are all handed over through static setters, so
 * the fixture's SetUp has to install them before a validator is asked. The final test covers the
 * step after a refusal, when the error becomes an alert.
 */
#include "shortcut_recorder/SRValidator.h"
#include "SRTestKeyboard.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRValidatorDelegate.h"
#include "support/ZTTestPrinters.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

namespace {
namespace SRValidatorTestFile {

namespace {

// The validator takes Carbon modifier bits; the delegate is handed Cocoa ones instead, so the two
// sets must not be mixed up.
constexpr quint32 command = SRCarbonFlag::command;
constexpr quint32 shift = SRCarbonFlag::shift;
constexpr quint32 control = SRCarbonFlag::control;
constexpr quint32 option = SRCarbonFlag::option;
constexpr quint32 function = SRCarbonFlag::function;

// Refuses whatever it is asked about and records the question, so that a test can check both what
// reached the delegate and how its reason is shown.
class RefusingDelegate : public SRValidatorDelegate {
public:
    // Passed back unchanged; when it is empty the validator has to find its own wording.
    QString reason;
    // Matches none of the key codes in SRTestKey, so a delegate that was never asked can't look as
    // if it had been.
    qint64 askedKeyCode = -2;
    quint64 askedFlags = 0;
    bool shortcutValidatorIsKeyCodeAndFlagsTaken(
        SRValidator &, qint64 keyCode, quint64 cocoaFlags, QString &reasonOut) override
    {
        askedKeyCode = keyCode;
        askedFlags = cocoaFlags;
        reasonOut = reason;
        return true;
    }
};

// Adds a main menu to the keyboard fixture: Vek > Accounts > Synchronize, two submenus deep,
// beside a top-level Quit Vek.
class SRValidatorTest : public SRKeyboardTest {
protected:
    void SetUp() override
    {
        // The base creates the fake service; without this call service() would dereference a null
        // pointer.
        SRKeyboardTest::SetUp();
        auto quit = std::make_shared<ZTMenuItem>(QStringLiteral("Quit Vek"), [] {});
        // No modifier mask is set here, yet the table below finds this item under Control+Q, so
        // the item's default mask has to match Control.
        quit->setKeyEquivalent(QStringLiteral("q"));
        auto synchronize = std::make_shared<ZTMenuItem>(QStringLiteral("Synchronize"), [] {});
        synchronize->setKeyEquivalent(QStringLiteral("s"));
        synchronize->setKeyEquivalentModifierMask(
            ZTMenuItem::Modifier::control | ZTMenuItem::Modifier::option);
        // The levels are put together from the inside out, so that Synchronize can only be found
        // by a search that descends twice.
        auto deep = std::make_shared<ZTMenu>();
        deep->addItem(synchronize);
        auto deepItem = std::make_shared<ZTMenuItem>(QStringLiteral("Accounts"));
        deepItem->setSubmenu(deep);
        auto middle = std::make_shared<ZTMenu>();
        middle->addItem(deepItem);
        auto middleItem = std::make_shared<ZTMenuItem>(QStringLiteral("Vek"));
        middleItem->setSubmenu(middle);
        m_mainMenu = std::make_shared<ZTMenu>();
        m_mainMenu->addItems({middleItem, quit});
        // The validator doesn't keep the menu alive, so m_mainMenu has to own it for as long as
        // the test needs it.
        SRValidator::setMainMenu(m_mainMenu);
    }

    std::shared_ptr<ZTMenu> m_mainMenu;
};

// One row of the table: a key with its Carbon flags, the expected answer and the two texts of the
// error. An empty message also means that no recovery options are expected.
struct ValidationCase {
    const char *name;
    qint64 keyCode;
    quint32 flags;
    bool taken;
    QString message;
    QString explanation;
};

} // namespace

// Asks about each case twice, with and without an error to fill. A refusal usually brings both
// texts and a single OK, but the last row, key code 52, is refused with all of them empty, so an
// empty message doesn't mean that the combination is free.
TEST_F(SRValidatorTest, RulesAndTheirMessages)
{
    // Only K with Control and Option together is held by another program; K with Control alone
    // stays free, as the first row expects.
    service().takenElsewhere.insert({SRTestKey::k, control | option});
    const ValidationCase cases[] = {
        {"free", SRTestKey::k, control, false, {}, {}},
        {"function key alone", SRTestKey::f5, function, false, {}, {}},
        {"function key with Shift", SRTestKey::f5, function | shift, false, {}, {}},
        {"bare letter", SRTestKey::k, 0, true,
            QStringLiteral("The key combination K can't be used!"),
            QStringLiteral("The key combination \"K\" can't be used because a global shortcut "
                           "needs Control, Option or Command.")},
        {"Shift and a letter", SRTestKey::k, shift, true,
            QStringLiteral("The key combination Shift+K can't be used!"),
            QStringLiteral("The key combination \"Shift+K\" can't be used because a global "
                           "shortcut needs Control, Option or Command.")},
        {"arrow", SRTestKey::left, function, true,
            QStringLiteral("The key combination ← can't be used!"),
            QStringLiteral("The key combination \"←\" can't be used because a global shortcut "
                           "needs Control, Option or Command.")},
        {"Escape", SRTestKey::escape, 0, true,
            QStringLiteral("The key combination ⎋ can't be used!"),
            QStringLiteral("The key combination \"⎋\" can't be used because a global shortcut "
                           "needs Control, Option or Command.")},
        {"held by another program", SRTestKey::k, control | option, true,
            QStringLiteral("The key combination Ctrl+Alt+K can't be used!"),
            QStringLiteral("The key combination \"Ctrl+Alt+K\" can't be used because "
                           "it's already used by a system-wide keyboard shortcut. (If you really "
                           "want to use this key combination, most shortcuts can be changed in "
                           "the Keyboard & Mouse panel in System Preferences.)")},
        // A menu's Command key is pressed as Control on this desktop.
        {"menu item", SRTestKey::q, control, true,
            QStringLiteral("The key combination Ctrl+Q can't be used!"),
            QStringLiteral("The key combination \"Ctrl+Q\" can't be used because it's "
                           "already used by the menu item \"Quit Vek\".")},
        {"menu item with other modifiers", SRTestKey::q, control | shift, false, {}, {}},
        {"menu item's key with Meta", SRTestKey::q, command, false, {}, {}},
        {"menu item deep in submenus", SRTestKey::s, control | option, true,
            QStringLiteral("The key combination Ctrl+Alt+S can't be used!"),
            QStringLiteral("The key combination \"Ctrl+Alt+S\" can't be used because "
                           "it's already used by the menu item \"Synchronize\".")},
        {"a key without a name", 52, control, true, {}, {}},
    };
    for (const ValidationCase &validation : cases) {
        SCOPED_TRACE(validation.name);
        SRValidator validator;
        // A new error for each case, because the free ones expect empty texts and one left over
        // from a refusal would spoil that.
        SRValidationError error;
        EXPECT_EQ(validator.isKeyCodeAndFlagsTaken(validation.keyCode, validation.flags, &error),
            validation.taken);
        EXPECT_EQ(error.localizedDescription, validation.message);
        EXPECT_EQ(error.localizedRecoverySuggestion, validation.explanation);
        EXPECT_EQ(error.localizedRecoveryOptions,
            validation.message.isEmpty() ? QStringList() : QStringList {QStringLiteral("OK")});
        // Without a place for the error the answer is the same.
        EXPECT_EQ(validator.isKeyCodeAndFlagsTaken(validation.keyCode, validation.flags),
            validation.taken);
    }
}

// No menu item and no other program holds Shift+Meta+K here, so the refusal can only come from the
// delegate. Its reason completes the sentence after "because"; an empty one gives "because it's
// already used."
TEST_F(SRValidatorTest, TheOwnerIsAskedWithCocoaFlagsAndItsReasonIsShown)
{
    struct DelegateCase {
        QString reason;
        QString explanation;
    };
    const DelegateCase cases[] = {
        {QStringLiteral("it starts the timer"),
            QStringLiteral("The key combination \"Shift+Meta+K\" can't be used because it "
                           "starts the timer.")},
        {QString(),
            QStringLiteral("The key combination \"Shift+Meta+K\" can't be used because "
                           "it's already used.")},
    };
    for (const DelegateCase &refusal : cases) {
        RefusingDelegate delegate;
        delegate.reason = refusal.reason;
        SRValidator validator(&delegate);
        SRValidationError error;
        EXPECT_TRUE(validator.isKeyCodeAndFlagsTaken(SRTestKey::k, command | shift, &error));
        EXPECT_EQ(delegate.askedKeyCode, SRTestKey::k);
        // Command and Shift went in as Carbon bits and must reach the delegate as the Cocoa ones.
        EXPECT_EQ(delegate.askedFlags, SRCocoaFlag::command | SRCocoaFlag::shift);
        EXPECT_EQ(error.localizedDescription,
            QStringLiteral("The key combination Shift+Meta+K can't be used!"));
        EXPECT_EQ(error.localizedRecoverySuggestion, refusal.explanation);
    }
}

// A combination registered through our own service counts as free, unlike one in takenElsewhere,
// and the answer has to come without a probe.
TEST_F(SRValidatorTest, CombinationsWeHoldOurselvesAreNotProbed)
{
    service().registerHotKey(SRTestKey::k, control, {1, 40});
    SRValidator validator;
    EXPECT_FALSE(validator.isKeyCodeAndFlagsTaken(SRTestKey::k, control));
    EXPECT_EQ(service().probeCount, 0);
    EXPECT_TRUE(service().holds(SRTestKey::k, control)) << "a probe would have released it";
}

// A submenu that hasn't been built is passed over, so Control+A is free at first and taken once
// items() has built the level. The counter runs through the whole test and shows that the builder
// is called once, by items() and not by a check.
TEST_F(SRValidatorTest, TheMenuCheckBuildsNoLevelAndFindsTheKeysOfBuiltOnes)
{
    // An account's projects, built only when the menu opens.
    int builds = 0;
    auto projects = ZTMenu::lazy(QStringLiteral("Acme"), [&] {
        ++builds;
        auto synchronize = std::make_shared<ZTMenuItem>(QStringLiteral("Synchronize Acme"), [] {});
        synchronize->setKeyEquivalent(QStringLiteral("a"));
        return QList<std::shared_ptr<ZTMenuItem>> {synchronize};
    });
    auto account = std::make_shared<ZTMenuItem>(QStringLiteral("Acme"));
    account->setSubmenu(projects);
    m_mainMenu->addItem(account);

    SRValidator validator;
    SRValidationError error;
    EXPECT_TRUE(validator.isKeyCodeAndFlagsTaken(SRTestKey::q, control, &error));
    EXPECT_TRUE(error.localizedRecoverySuggestion.contains(QStringLiteral("\"Quit Vek\"")));
    EXPECT_TRUE(validator.isKeyCodeAndFlagsTaken(SRTestKey::s, control | option));
    // Nothing matches Control+A yet, so the search has to get past every item, the unbuilt submenu
    // included, before it can answer.
    EXPECT_FALSE(validator.isKeyCodeAndFlagsTaken(SRTestKey::a, control));
    EXPECT_EQ(builds, 0) << "checking built a level of projects";
    EXPECT_FALSE(projects->isBuilt());

    // Once the menu showed it, its keys count.
    projects->items();
    EXPECT_TRUE(validator.isKeyCodeAndFlagsTaken(SRTestKey::a, control, &error));
    EXPECT_TRUE(error.localizedRecoverySuggestion.contains(QStringLiteral("\"Synchronize Acme\"")));
    EXPECT_EQ(builds, 1);
}

// The fixture holds the only lasting reference to the main menu. Once that is reset the validator
// sees no menu, and Control+Q, refused in the table above, is free.
TEST_F(SRValidatorTest, TheMainMenuIsOnlyKeptWhileItsOwnerKeepsIt)
{
    m_mainMenu.reset();
    EXPECT_EQ(SRValidator::mainMenu(), nullptr);
    EXPECT_FALSE(SRValidator().isKeyCodeAndFlagsTaken(SRTestKey::q, control));
}

// The alert keeps a single OK although the error offers two options. The percent sign must come
// through unchanged, so the suggestion can't be treated as a format string.
TEST_F(SRValidatorTest, AnErrorBecomesAnAlertWithOneButton)
{
    SRValidationError error {QStringLiteral("The key combination Meta+Q can't be used!"),
        QStringLiteral("It is 100% taken."), {QStringLiteral("OK"), QStringLiteral("Later")}};
    const std::unique_ptr<ZTAlert> alert = SRAlertWithNonRecoverableError(error);
    EXPECT_EQ(alert->messageText(), error.localizedDescription);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("It is 100% taken."));
    EXPECT_EQ(alert->buttonTitles(), QStringList {QStringLiteral("OK")});
}

} // namespace SRValidatorTestFile
} // namespace
