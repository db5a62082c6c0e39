/*
 * Checks when a menu item counts as actionable and what choosing it does. An item gets its work
 * from a closure, from an action string sent to a weakly held target, or from a submenu, and the
 * tests go through perform() and isActionable() to tell these apart. A recording target answers
 * one single action and stores what arrives, so a delivered action can be told from one that was
 * dropped. The remaining tests cover an item destroyed by its own closure, typed access to the
 * represented object, and the defaults of a new item.
 */
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItemTarget.h"

#include <gtest/gtest.h>

namespace {
namespace ZTMenuItemTestFile {

namespace {

// Answers "selectProject:" and remembers what it was sent.
class RecordingTarget : public ZTMenuItemTarget {
public:
    bool respondsToAction(const QString &action) const override
    {
        // The colon belongs to the name: the comparison is exact, so "selectProject" would not be
        // answered.
        return action == QLatin1String("selectProject:");
    }
    void performAction(const QString &action, ZTMenuItem &sender) override
    {
        actions.append(action);
        // Kept as a plain pointer, so an entry may be read only while the sending item is still
        // alive.
        senders.append(&sender);
    }

    QStringList actions;
    QList<ZTMenuItem *> senders;
};

struct Project {
    QString name;
};

} // namespace

TEST(ZTMenuItem, ChoosingRunsTheClosure)
{
    int runs = 0;
    ZTMenuItem item(QStringLiteral("Post All Times"), [&] { ++runs; });
    EXPECT_TRUE(item.isActionable());
    EXPECT_TRUE(item.perform());
    // The second call shows that choosing an item does not use up its closure: two calls give runs
    // == 2.
    EXPECT_TRUE(item.perform());
    EXPECT_EQ(runs, 2);
}

TEST(ZTMenuItem, ActionGoesToTheTargetWithTheItemAsSender)
{
    auto target = std::make_shared<RecordingTarget>();
    ZTMenuItem item(QStringLiteral("Website"), QStringLiteral("selectProject:"), QString());
    // The item gets a weak pointer, so the local shared pointer has to live until perform() has
    // run.
    item.setTarget(std::weak_ptr<ZTMenuItemTarget>(target));
    item.setRepresentedObject(std::make_shared<Project>(Project {QStringLiteral("Website")}));

    ASSERT_TRUE(item.perform());
    EXPECT_EQ(target->actions, QStringList {QStringLiteral("selectProject:")});
    // This has to stop the test on failure, because first() below needs a list that is not empty.
    ASSERT_EQ(target->senders.size(), 1);
    // The lookup names the type exactly as stored, a shared pointer to Project. The result points
    // to that shared pointer, hence the double step in (*project)->name.
    const auto *project = target->senders.first()->representedObjectAs<std::shared_ptr<Project>>();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ((*project)->name, QStringLiteral("Website"));
}

TEST(ZTMenuItem, WhatMakesAnItemActionable)
{
    auto target = std::make_shared<RecordingTarget>();
    auto expired = std::make_shared<RecordingTarget>();
    // Taken before the reset below, which drops the sole owner, so this weak pointer is expired by
    // the time a row uses it.
    std::weak_ptr<ZTMenuItemTarget> gone = expired;
    expired.reset();

    struct Case {
        const char *name;
        std::function<std::shared_ptr<ZTMenuItem>()> make;
        bool actionable;
    };
    // Each row holds a function that builds its item, so building happens inside the loop under
    // the row's trace. The functions capture target and gone by reference, which works because
    // both outlive the loop.
    const Case cases[] = {
        {"plain item", [] { return std::make_shared<ZTMenuItem>(QStringLiteral("No Projects")); },
            false},
        {"closure", [] { return std::make_shared<ZTMenuItem>(QStringLiteral("a"), [] {}); }, true},
        {"submenu",
            [] {
                auto item = std::make_shared<ZTMenuItem>(QStringLiteral("JIRA"));
                item->setSubmenu(std::make_shared<ZTMenu>());
                return item;
            },
            true},
        {"action the target answers",
            [&] {
                auto item = std::make_shared<ZTMenuItem>(
                    QStringLiteral("a"), QStringLiteral("selectProject:"), QString());
                item->setTarget(std::weak_ptr<ZTMenuItemTarget>(target));
                return item;
            },
            true},
        {"action the target does not answer",
            [&] {
                auto item = std::make_shared<ZTMenuItem>(
                    QStringLiteral("a"), QStringLiteral("_editAccount:"), QString());
                item->setTarget(std::weak_ptr<ZTMenuItemTarget>(target));
                return item;
            },
            false},
        {"action without a target",
            [] {
                return std::make_shared<ZTMenuItem>(
                    QStringLiteral("No Accounts"), QStringLiteral("absurdium"), QString());
            },
            false},
        {"action whose target is gone",
            [&] {
                auto item = std::make_shared<ZTMenuItem>(
                    QStringLiteral("a"), QStringLiteral("selectProject:"), QString());
                item->setTarget(gone);
                return item;
            },
            false},
        {"separator", [] { return ZTMenuItem::separatorItem(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = c.make();
        EXPECT_EQ(item->isActionable(), c.actionable);
        // Performing does something exactly when the item is actionable (a submenu only opens).
        if (!item->hasSubmenu()) {
            EXPECT_EQ(item->perform(), c.actionable);
        }
    }
    // Two rows carry the live target, but one of them uses an action it does not answer, so the
    // whole table leaves one recorded action. A second entry would mean that perform() skipped the
    // respondsToAction() question.
    EXPECT_TRUE(target->actions.size() == 1) << "only the answered action reached the target";
}

TEST(ZTMenuItem, ClosureMayDropTheLastReferenceToItsItem)
{
    auto menu = std::make_shared<ZTMenu>();
    bool ran = false;
    // Running this closure destroys the item that owns it. The write to ran comes after that and
    // goes through the closure's own captures, so perform() has to keep the closure alive as well.
    auto item = std::make_shared<ZTMenuItem>(QStringLiteral("Rebuild"), [&] {
        menu->removeAllItems(); // what a menu rebuilt from its own item does
        ran = true;
    });
    menu->addItem(item);
    // The call below goes through a plain pointer, since calling through a shared pointer would
    // hold the very reference the test wants gone.
    ZTMenuItem *raw = item.get();
    std::weak_ptr<ZTMenuItem> watch = item;
    item.reset();
    // The menu holds the last reference; perform must not touch freed memory (ASan).
    EXPECT_TRUE(raw->perform());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(watch.expired());
}

TEST(ZTMenuItem, RepresentedObjectIsReadBackOnlyAsTheStoredType)
{
    ZTMenuItem item(QStringLiteral("Design"));
    // With nothing stored the result is null, not a pointer to an empty string.
    EXPECT_EQ(item.representedObjectAs<QString>(), nullptr);
    item.setRepresentedObject(QStringLiteral("9"));
    ASSERT_NE(item.representedObjectAs<QString>(), nullptr);
    EXPECT_EQ(*item.representedObjectAs<QString>(), QStringLiteral("9"));
    // The stored text "9" is not converted to a number; asking for another type gives null.
    EXPECT_EQ(item.representedObjectAs<int>(), nullptr);
}

TEST(ZTMenuItem, NewItemsKeepThePlatformDefaults)
{
    ZTMenuItem item(
        QStringLiteral("Preferences..."), QStringLiteral("showPreferences:"), QStringLiteral(","));
    // The item has an action but no target, which makes it not actionable, yet isEnabled() is
    // true: it reports the item's own switch alone.
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.state(), ZTMenuItem::State::off);
    EXPECT_EQ(
        item.keyEquivalentModifierMask(), ZTMenuItem::Modifiers(ZTMenuItem::Modifier::command));
    EXPECT_FALSE(item.isAlternate());
    EXPECT_FALSE(item.isSeparatorItem());
    EXPECT_TRUE(ZTMenuItem::separatorItem()->isSeparatorItem());
}

} // namespace ZTMenuItemTestFile
} // namespace
