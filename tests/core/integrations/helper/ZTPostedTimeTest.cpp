/*
 * Checks how a project's tracked time becomes the two texts that are posted: the hours as a
 * decimal number and the description of the last run with the time filled in.
 */
#include "core/integrations/helper/ZTPostedTime.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTResetLogEntry.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include <gtest/gtest.h>

namespace {
namespace ZTPostedTimeTestFile {

TEST(ZTPostedTime, HoursAreWireTextWithAtMostFifteenDigits)
{
    // Digits count from the first nonzero one: one second is 1/3600 hour, rounded to 15 of them.
    // Whole hours keep ".0", but 1e15 hours would need 16 digits and switches to an exponent.
    const std::pair<quint64, const char *> cases[] = {{0, "0.0"}, {1, "0.000277777777777778"},
        {60, "0.0166666666666667"}, {90, "0.025"}, {900, "0.25"}, {1000, "0.277777777777778"},
        {1234, "0.342777777777778"}, {3600, "1.0"}, {5400, "1.5"}, {7200, "2.0"}, {9000, "2.5"},
        {3600000000000000000, "1e+15"}};
    const auto project = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    for (const auto &[seconds, text] : cases) {
        project->setTime(seconds);
        EXPECT_EQ(ZTPostedTime::hoursText(*project), QString::fromLatin1(text)) << seconds;
    }
}

TEST(ZTPostedTime, TextIsTheLastRunsWithTheTimeInPlaceOfEveryPlaceholder)
{
    const auto project = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    project->setTime(5400);
    EXPECT_EQ(ZTPostedTime::text(*project), QString()) << "no run yet";

    auto first = std::make_shared<ZTTimeLogEntry>(project);
    first->setText(QStringLiteral("Earlier"));
    project->addLogEntry(first);
    auto last = std::make_shared<ZTTimeLogEntry>(project);
    last->setText(QStringLiteral("Worked %@ today, %@ in all; %d stays"));
    project->addLogEntry(last);
    // A reset after the run is no run.
    project->addLogEntry(std::make_shared<ZTResetLogEntry>(project));
    // The last run's text wins over "Earlier", the later reset is passed over, and %d stays
    // because only %@ is a placeholder.
    EXPECT_EQ(ZTPostedTime::text(*project),
        QStringLiteral("Worked 01:30:00 today, 01:30:00 in all; %d stays"));
}

} // namespace ZTPostedTimeTestFile
} // namespace
