/*
 * Drives the sleep state of ZTSystemSleep with a fixed clock, checking when a wake is inferred
 * although none was announced. Steps advance the clock, let the event loop run what became due and
 * may report user input; the tests then look at the state, the number of inferred wakes and the
 * work held back until the machine is awake.
 */
#include "ztcore/ZTSystemSleep.h"

#include "ztcore/ZTClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {
namespace ZTSystemSleepTestFile {

// Runs what the clock made due.
void runEvents()
{
    // Takes several turns because handling one event can post another.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The sleep state, its callback and the clock are static and outlive a test, so they are put back
// afterwards. The clock is fixed first so that hours can pass without waiting.
class ZTSystemSleepTest : public ::testing::Test {
protected:
    void SetUp() override { ZTClock::setFixedTime(QDateTime::currentDateTime()); }
    void TearDown() override
    {
        ZTSystemSleep::setAsleep(false);
        // The callback captures locals of the test body by reference, which are gone by now.
        ZTSystemSleep::setInferredWake({});
        ZTClock::reset();
    }
};

// After the announcement of sleep with no wake, the state ends only when the machine
// shows itself awake: it ran on for two minutes, or the user pressed something once
// the machine had time to go down.
TEST_F(ZTSystemSleepTest, ASleepWithoutAWakeEndsOnlyWhenTheMachineShowsItselfAwake)
{
    struct Step {
        double advance;
        bool input;
    };
    struct Row {
        const char *what;
        std::vector<Step> steps;
        bool asleep;
    };
    // Builds time that passes in steps of checkSeconds, as on a running machine. A single large
    // step stands for time asleep instead. A span that is no multiple of checkSeconds is rounded
    // up to a whole step.
    const auto running = [](double seconds) {
        std::vector<Step> steps;
        for (double done = 0; done < seconds; done += ZTSystemSleep::checkSeconds)
            steps.push_back({ZTSystemSleep::checkSeconds, false});
        return steps;
    };
    const auto then = [](std::vector<Step> steps, const std::vector<Step> &more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // Running time must be unbroken: 60 s, an hour's jump and 60 s leave the state asleep, though
    // the two minutes add up to 120 s.
    const Row rows[] = {
        {"nothing yet", {}, true},
        {"a minute and fifty seconds running", running(110), true},
        {"two minutes running", running(120), false},
        {"an hour asleep at once", {{3600, false}}, true},
        {"an hour asleep, then two minutes running", then({{3600, false}}, running(120)), false},
        {"a minute running, an hour asleep, a minute running",
            then(then(running(60), {{3600, false}}), running(60)), true},
        {"a key as the machine goes down", {{2, true}}, true},
        {"a key after the machine had time to go down", {{20, true}}, false},
        {"a key after an hour", {{3600, true}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        int wakes = 0;
        ZTSystemSleep::setInferredWake([&] {
            // The callback has to end the sleep itself, as the application does on a wake.
            // Counting the calls shows that it is not made again.
            ++wakes;
            ZTSystemSleep::setAsleep(false);
        });
        bool ranAfterWake = false;
        ZTSystemSleep::setAsleep(true);
        ZTSystemSleep::whenAwake([&] { ranAfterWake = true; });
        for (const Step &step : row.steps) {
            ZTClock::advance(step.advance);
            runEvents();
            // Reported after the events have run, so the step's time has already been taken into
            // account.
            if (step.input)
                ZTSystemSleep::userInputSeen();
        }
        runEvents();
        EXPECT_EQ(ZTSystemSleep::isAsleep(), row.asleep);
        EXPECT_EQ(wakes, row.asleep ? 0 : 1) << "the application's wake is made once";
        EXPECT_EQ(ranAfterWake, !row.asleep);
        // Rows that stay asleep are woken here so that the next one starts awake. Running the
        // events gives work still held back its turn while the locals it refers to exist.
        ZTSystemSleep::setAsleep(false);
        runEvents();
    }
}

// Input while awake, and time running on after the wake, change nothing.
TEST_F(ZTSystemSleepTest, AwakeNothingIsInferred)
{
    int wakes = 0;
    ZTSystemSleep::setInferredWake([&] { ++wakes; });
    ZTSystemSleep::userInputSeen();
    ZTSystemSleep::setAsleep(true);
    // No events run during this hour, so the announced wake comes before a check could see the
    // jump.
    ZTClock::advance(3600);
    ZTSystemSleep::setAsleep(false);
    // Steps on well after the wake, to show that no check left over from the sleep still infers
    // one.
    for (int step = 0; step < 20; ++step) {
        ZTClock::advance(ZTSystemSleep::checkSeconds);
        runEvents();
    }
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(ZTSystemSleep::isAsleep());
}

} // namespace ZTSystemSleepTestFile
} // namespace
