/*
 * Moves or copies an amount of time between the current project and one the user picks. run()
 * makes the window and calls changeTime(), which sets action and direction, shows the dialog and
 * hands over to transfer(). The amount lives in the three pop-ups, where selectAllTime() writes it
 * and amount() reads it; the other project lives in m_selectedProject, which performAction() sets
 * when a menu item is chosen. transfer() checks both projects, stores the running seconds, asks
 * about posted time and leaves the change itself to ZTTimeTransfer.
 */
#include "ZTTimeMoverWindowController.h"

#include "ZTEditedProject.h"
#include "ZTMainThreadObserver.h"
#include "ZTQtMenuBuilder.h"
#include "ZTViewLocalizer.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTTimeTransfer.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// respondsToAction() accepts this action alone, and performAction() ignores others.
const QString kSelectProject = QStringLiteral("selectProject:");
// The highest hour that can be chosen; the pop-up has one entry more, for 0.
constexpr quint64 kMaximumHours = 99;

void refuse(const QString &message)
{
    ZTAlert alert;
    alert.setMessageText(message);
    alert.setInformativeText(ZTLocalized(QStringLiteral("No action will be performed.")));
    alert.addOKButton();
    alert.runModal();
}

// The entries run from 0 to count - 1, so an entry's index is its number. amount() and
// selectAllTime() work with the index and rely on this.
QComboBox *numbers(QWidget *parent, const QString &name, int count)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (int i = 0; i < count; ++i)
        box->addItem(QString::number(i));
    return box;
}

// The seconds of a run in progress, up to now, stored on the project they run
// on, so a check and a rebase never drop them.
void storeRunningSeconds(const std::shared_ptr<ZTIntegrationProject> &project)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // The count belongs to the current project, so it must not be written to another one.
    if (heartBeat.isBeating() && ZTIntegrationCenter::shared().currentProject() == project)
        project->setTime(heartBeat.countedTime());
}

// Makes the heart beat show the time at once; a running count restarts from it.
// Not when the project stopped being the current one meanwhile.
void rebaseHeartBeat(const std::shared_ptr<ZTIntegrationProject> &project, quint64 time)
{
    if (ZTIntegrationCenter::shared().currentProject() == project)
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(time);
}

} // namespace

// The menu target points back at this window with a deleter that does nothing. The window belongs
// to its creator or its parent, so releasing the last copy of that pointer must not delete it, and
// holding a copy does not keep it alive.
ZTTimeMoverWindowController::ZTTimeMoverWindowController(QWidget *parent)
    : QDialog(parent)
    , m_menuTarget(static_cast<ZTMenuItemTarget *>(this), [](ZTMenuItemTarget *) {})
{
    setObjectName(QStringLiteral("TimeMover"));
    setWindowTitle(QStringLiteral("Move Time"));
    auto *layout = new QGridLayout(this);
    m_hours = numbers(this, QStringLiteral("_hoursPopUpButton"), int(kMaximumHours) + 1);
    m_minutes = numbers(this, QStringLiteral("_minutesPopUpButton"), 60);
    m_seconds = numbers(this, QStringLiteral("_secondsPopUpButton"), 60);
    layout->addWidget(m_hours, 0, 0);
    layout->addWidget(m_minutes, 0, 1);
    layout->addWidget(m_seconds, 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("Hours"), this), 1, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("Minutes"), this), 1, 1, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("Seconds"), this), 1, 2, Qt::AlignHCenter);
    auto *allTime = new QPushButton(QStringLiteral("All Time"), this);
    allTime->setObjectName(QStringLiteral("selectAllTimeButton"));
    layout->addWidget(allTime, 0, 3);

    m_projects = new QToolButton(this);
    m_projects->setObjectName(QStringLiteral("_projectsPopUpButton"));
    m_projects->setPopupMode(QToolButton::InstantPopup);
    m_projects->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_projects->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *menu = new QMenu(m_projects);
    m_projects->setMenu(menu);
    // Built when it opens: an account of thousands of issues is not built on
    // every change.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        ZTQtMenuBuilder::populate(menu, recreatedMenu());
    });
    layout->addWidget(m_projects, 2, 0, 1, 4);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("_confirmButton"));
    m_confirm->setDefault(true);
    layout->addWidget(cancel, 3, 2);
    layout->addWidget(m_confirm, 3, 3);
    connect(allTime, &QPushButton::clicked, this, &ZTTimeMoverWindowController::selectAllTime);
    // Confirming only closes the dialog; the transfer starts in changeTime() after exec() has
    // returned.
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ZTViewLocalizer::localizeWindow(this);
    updateProjectsButton();
    // Until a project is chosen the title names the current one, which a
    // merge may change or drop while the window is open.
    m_currentProjectObserver = ZTMainThreadObserver::observe(this,
        ZTIntegrationCenterCurrentProjectDidChangeNotification, [this] { updateProjectsButton(); });
}

ZTTimeMoverWindowController::~ZTTimeMoverWindowController() = default;

void ZTTimeMoverWindowController::run(ZTTimeAction action, ZTTimeActionDirection direction)
{
    // The window lives on the stack: exec() blocks until it is closed, and it is destroyed when
    // this method returns.
    ZTTimeMoverWindowController controller;
    controller.changeTime(action, direction);
}

void ZTTimeMoverWindowController::setSelectedProject(std::shared_ptr<ZTIntegrationProject> project)
{
    m_selectedProject = std::move(project);
    updateProjectsButton();
}

void ZTTimeMoverWindowController::updateProjectsButton()
{
    // The fallback to the current project is for display only. m_selectedProject stays null, so
    // confirming without a choice transfers nothing.
    auto shown = m_selectedProject;
    if (!shown)
        shown = ZTIntegrationCenter::shared().currentProject();
    m_projects->setText(
        shown ? shown->shownName() : ZTLocalized(QStringLiteral("No Project Selected")));
}

std::shared_ptr<ZTMenu> ZTTimeMoverWindowController::recreatedMenu()
{
    // The menu items get the same project that the button names: the chosen one or, before a
    // choice, the current one.
    auto shown = m_selectedProject;
    if (!shown)
        shown = ZTIntegrationCenter::shared().currentProject();
    auto menu = std::make_shared<ZTMenu>();
    menu->addItems(ZTMenuManager::shared().projectChoiceMenuItems(m_menuTarget, shown));
    return menu;
}

bool ZTTimeMoverWindowController::respondsToAction(const QString &action) const
{
    return action == kSelectProject;
}

void ZTTimeMoverWindowController::performAction(const QString &action, ZTMenuItem &sender)
{
    if (action != kSelectProject)
        return;
    // An item that represents no project leaves the choice as it was.
    if (const auto *project = sender.representedObjectAs<std::shared_ptr<ZTIntegrationProject>>())
        setSelectedProject(*project);
}

void ZTTimeMoverWindowController::selectAllTime()
{
    // Time is taken from the current project, or from the chosen one when the direction is towards
    // the current project.
    auto source = ZTIntegrationCenter::shared().currentProject();
    if (m_direction == ZTTimeActionDirection::toCurrentProject && m_selectedProject)
        source = m_selectedProject;
    if (!source)
        return;
    quint64 t = source->time();
    // A running timer has counted past what its project holds.
    if (const ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        heartBeat.isBeating() && ZTIntegrationCenter::shared().currentProject() == source)
        t = heartBeat.countedTime();
    // The pop-ups reach 99:59:59; a larger time is offered up to that.
    t = std::min<quint64>(t, kMaximumHours * 3600 + 59 * 60 + 59);
    // After the cap each part is a valid index: 400000 seconds become 359999, which gives 99, 59
    // and 59.
    m_hours->setCurrentIndex(int(t / 3600));
    m_minutes->setCurrentIndex(int((t % 3600) / 60));
    m_seconds->setCurrentIndex(int(t % 60));
}

quint64 ZTTimeMoverWindowController::amount() const
{
    // currentIndex() is -1 in a box with nothing selected; that counts as 0 instead of wrapping to
    // a huge unsigned number. The choices 1, 30 and 5 give 3600 + 1800 + 5 = 5405 seconds.
    const auto value = [](const QComboBox *box) {
        return quint64(std::max(box->currentIndex(), 0));
    };
    return value(m_hours) * 3600 + value(m_minutes) * 60 + value(m_seconds);
}

void ZTTimeMoverWindowController::changeTime(ZTTimeAction action, ZTTimeActionDirection direction)
{
    m_confirm->setText(action == ZTTimeAction::move ? ZTLocalized(QStringLiteral("Move"))
                                                    : ZTLocalized(QStringLiteral("Copy")));
    setWindowTitle(action == ZTTimeAction::move ? ZTLocalized(QStringLiteral("Move Time"))
                                                : ZTLocalized(QStringLiteral("Copy Time")));
    // Set before exec(), because selectAllTime() reads the direction while the window is open.
    m_action = action;
    m_direction = direction;
    // The window opens with no project chosen.
    m_selectedProject.reset();
    updateProjectsButton();
    // Cancelling drops the choice, and without one transfer() returns at once, with no change and
    // no alert.
    if (exec() != QDialog::Accepted)
        m_selectedProject.reset();
    transfer();
}

bool ZTTimeMoverWindowController::transfer()
{
    if (!m_selectedProject)
        return false;
    // Read afresh: the current project may have changed while the window was open.
    const auto current = ZTIntegrationCenter::shared().currentProject();
    if (!current) {
        refuse(ZTLocalized(QStringLiteral("No project selected.")));
        return false;
    }
    if (m_selectedProject == current) {
        refuse(ZTLocalized(QStringLiteral("Cannot move time to the same project.")));
        return false;
    }
    if (!ZTEditedProject::checkAvailable(m_selectedProject)
        || !ZTEditedProject::checkAvailable(current))
        return false;

    const bool fromCurrent = m_direction == ZTTimeActionDirection::fromCurrentProject;
    const auto source = fromCurrent ? current : m_selectedProject;
    const auto target = fromCurrent ? m_selectedProject : current;
    // Read once and kept for all rounds below; only what the source holds is looked at again.
    const quint64 seconds = amount();
    const auto action =
        m_action == ZTTimeAction::copy ? ZTTimeTransfer::Action::copy : ZTTimeTransfer::Action::move;
    // Returns false so that a caller can show the refusal and leave in one statement.
    const auto notEnough = [&source] {
        refuse(ZTLocalized(QStringLiteral("Project %@ doesn't have enough time to be transferred."),
            {source->shownName()}));
        return false;
    };
    // A post while the question was open may change what the source holds: the
    // question is asked again with the new figures.
    constexpr int kAsks = 3;
    for (int ask = 0; ask < kAsks; ++ask) {
        // Brings the stored time up to the timer before the comparison. With 100 seconds stored
        // and 160 counted on the source, a request for 150 would otherwise be refused.
        storeRunningSeconds(current);
        if (source->time() < seconds)
            return notEnough();
        // Made anew in each round, after the running seconds are stored, so that it does not carry
        // over figures from an earlier round.
        ZTTimeTransfer transfer(source, target, seconds, action);
        // Time a service holds goes over only once the user has read where it went.
        if (transfer.postedPart()) {
            // Declining ends the whole transfer, not just this round.
            if (!confirmPostedPart(transfer))
                return false;
            // The timer counted on while the question was open: read it now.
            storeRunningSeconds(current);
        }
        // A failed perform() starts the next round, with the check and, if needed, the question
        // repeated.
        if (!transfer.perform())
            continue;
        // The timer still has the count from before the transfer. Unless it is set to the new
        // time, the next storing of a running count would write the old figure over the result.
        if (target == current)
            rebaseHeartBeat(current, target->time());
        // Only a move takes time from the source; after a copy from the current project the timer
        // is left to count on.
        if (m_action == ZTTimeAction::move && source == current)
            rebaseHeartBeat(current, source->time());
        return true;
    }
    // Three rounds without a successful perform() end in the same refusal as too little time.
    return notEnough();
}

bool ZTTimeMoverWindowController::confirmPostedPart(const ZTTimeTransfer &transfer)
{
    ZTAlert alert;
    alert.setMessageText(transfer.postedPartMessage());
    alert.setInformativeText(transfer.postedPartInformativeText());
    alert.addButton(m_action == ZTTimeAction::copy ? ZTLocalized(QStringLiteral("Copy"))
                                                   : ZTLocalized(QStringLiteral("Move")));
    const int cancel = alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    alert.setCancelButtonReturn(cancel);
    // Any return value but that of the Cancel button counts as consent.
    return alert.runModal() != cancel;
}
