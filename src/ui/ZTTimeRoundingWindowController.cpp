/*
 * Builds the rounding dialog and applies its result to one project. The accept button runs
 * timeRoundingDone(), which turns the two combo box indexes into a direction and a base in
 * seconds, rounds the project's current time, logs the change, stores it and posts a notification.
 * Its return value decides whether the window closes. The two static helpers do the index lookup
 * and the arithmetic without touching the window.
 */
#include "ZTTimeRoundingWindowController.h"

#include "ZTEditedProject.h"
#include "ZTViewLocalizer.h"

#include "core/ZTLocalized.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTTime.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <cmath>

namespace {

// Seconds, in the same order as the items of the duration combo box, whose index is used directly
// here; a change to one list needs the same change in the other.
constexpr double kRoundingBases[] = {60, 300, 360, 600, 900, 1800, 3600};

} // namespace

ZTTimeRoundingWindowController::ZTTimeRoundingWindowController(
    std::shared_ptr<ZTIntegrationProject> project, QWidget *parent)
    : QDialog(parent)
    , m_project(std::move(project))
{
    setObjectName(QStringLiteral("ZTTimeRoundingWindowController"));
    setWindowTitle(QStringLiteral("Round Time"));
    auto *layout = new QFormLayout(this);
    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("_timeRoundingDirectionPopUpButton"));
    // In the order of the rounding directions' raw values.
    m_direction->addItems(
        {QStringLiteral("To the Nearest"), QStringLiteral("Up"), QStringLiteral("Down")});
    m_duration = new QComboBox(this);
    m_duration->setObjectName(QStringLiteral("_timeRoundingDurationPopUpButton"));
    m_duration->addItems({QStringLiteral("1 Minute"), QStringLiteral("5 Minutes"),
        QStringLiteral("6 Minutes"), QStringLiteral("10 Minutes"), QStringLiteral("15 Minutes"),
        QStringLiteral("30 Minutes"), QStringLiteral("60 Minutes")});
    // Index 4 is "15 Minutes", which is 900 in kRoundingBases.
    m_duration->setCurrentIndex(4);
    layout->addRow(QStringLiteral("Round:"), m_direction);
    layout->addRow(QStringLiteral("To:"), m_duration);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Round"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addRow(buttons);
    // The window closes only on true; after false it stays open for another choice.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (timeRoundingDone())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ZTViewLocalizer::localizeWindow(this);
}

ZTTimeRoundingWindowController::~ZTTimeRoundingWindowController() = default;

void ZTTimeRoundingWindowController::runForProject(
    const std::shared_ptr<ZTIntegrationProject> &project)
{
    ZTTimeRoundingWindowController controller(project);
    controller.roundTime();
}

void ZTTimeRoundingWindowController::roundTime()
{
    activateWindow();
    exec();
}

std::optional<double> ZTTimeRoundingWindowController::roundingBase(int durationIndex)
{
    // A combo box with no selection reports index -1, which ends here as no base.
    if (durationIndex < 0 || durationIndex >= int(std::size(kRoundingBases)))
        return std::nullopt;
    return kRoundingBases[durationIndex];
}

std::optional<quint64> ZTTimeRoundingWindowController::roundedTime(
    quint64 time, int directionIndex, double base)
{
    // An index that is no raw value of a direction counts as nearest.
    const auto direction = ZTTimeRoundingDirectionFromRawValue(directionIndex)
                               .value_or(ZTTimeRoundingDirection::nearest);
    // With base 900, a time of 1000 becomes 900 to the nearest and 1800 upwards.
    const double rounded = std::trunc(ZTTime::round(double(time), direction, base));
    // Checked before the conversion; the project's time stays below 2^63.
    if (!std::isfinite(rounded) || rounded < 0 || rounded >= 9223372036854775807.0)
        return std::nullopt;
    return quint64(rounded);
}

bool ZTTimeRoundingWindowController::timeRoundingDone()
{
    const auto base = roundingBase(m_duration->currentIndex());
    if (!base)
        return false;
    // A merge may have dropped the project while the window was open.
    if (!ZTEditedProject::checkAvailable(m_project))
        return true;
    // Read once, so that the rounding and the logged original time start from the same value even
    // if the timer runs on.
    const quint64 time = m_project->time();
    const auto rounded = roundedTime(time, m_direction->currentIndex(), *base);
    if (!rounded) {
        QApplication::beep();
        return false;
    }
    auto entry = std::make_shared<ZTTimeSetLogEntry>(m_project);
    entry->setOriginalTime(time);
    entry->setNewTime(*rounded);
    m_project->addLogEntry(entry);
    m_project->setTimeByHand(*rounded);
    // Posted after the new time is set, so observers that read the project find the rounded value.
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationProjectTimeDidChangeNotification, m_project);
    return true;
}
