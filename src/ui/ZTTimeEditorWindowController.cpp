/*
 * Lets the user type a time as three numbers and makes it the time of one project. editTime()
 * fills the fields from the heart beat and blocks in exec(); the accepting button calls
 * timeEditingDone(), which has timeFromFields() read the texts and then updates timer, log and
 * project. When it returns false the window stays open with the texts as typed. eventFilter()
 * works on the same three fields and turns arrow keys into steps and moves between them.
 */
#include "ZTTimeEditorWindowController.h"

#include "ZTEditedProject.h"
#include "ZTViewLocalizer.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "ui_elements/ZTRoundedTextField.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// A field's whole number: text that is no number reads as 0, -0.5 as 0.
std::optional<double> fieldValue(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return 0.0;
    // Values between -1 and 0 pass and truncate to zero; -1 and below are refused. "inf" and "nan"
    // parse as doubles, so they are ruled out here too.
    if (!std::isfinite(value) || value <= -1.0)
        return std::nullopt;
    // Adding 0.0 turns the -0.0 that trunc() gives for -0.5 into a plain 0.
    return std::trunc(value) + 0.0;
}

} // namespace

ZTTimeEditorWindowController::ZTTimeEditorWindowController(
    std::shared_ptr<ZTIntegrationProject> project, QWidget *parent)
    : QDialog(parent)
    , m_project(std::move(project))
{
    setObjectName(QStringLiteral("ZTTimeEditorWindowController"));
    setWindowTitle(QStringLiteral("Edit Time"));
    auto *layout = new QGridLayout(this);
    const auto field = [&](const QString &name, const QString &label, int column) {
        auto *edit = new ZTRoundedTextField(this);
        edit->setObjectName(name);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaximumWidth(64 + 2 * int(ZTRoundedTextField::focusRingWidth));
        edit->setMinimumHeight(28 + 2 * int(ZTRoundedTextField::focusRingWidth));
        // The window sees the field's keys first, so the arrows reach eventFilter() before the
        // line edit can move its cursor with them.
        edit->installEventFilter(this);
        layout->addWidget(edit, 0, column);
        layout->addWidget(new QLabel(label, this), 1, column, Qt::AlignHCenter);
        return edit;
    };
    m_hours = field(QStringLiteral("_timeEditingHoursTextField"), QStringLiteral("Hours"), 0);
    m_minutes = field(QStringLiteral("_timeEditingMinutesTextField"), QStringLiteral("Minutes"), 1);
    m_seconds = field(QStringLiteral("_timeEditingSecondsTextField"), QStringLiteral("Seconds"), 2);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Set"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons, 2, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (timeEditingDone())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ZTViewLocalizer::localizeWindow(this);
}

ZTTimeEditorWindowController::~ZTTimeEditorWindowController() = default;

void ZTTimeEditorWindowController::fillFields()
{
    const quint64 t = ZTHeartBeat::sharedHeartBeat().currentTime();
    // 9005 seconds show as 2, 30 and 5.
    m_hours->setText(QString::number(t / 3600));
    m_minutes->setText(QString::number((t % 3600) / 60));
    m_seconds->setText(QString::number(t % 60));
}

void ZTTimeEditorWindowController::editTime()
{
    fillFields();
    m_hours->setFocus();
    m_hours->selectAll();
    exec();
}

std::optional<quint64> ZTTimeEditorWindowController::timeFromFields(
    const QString &hours, const QString &minutes, const QString &seconds)
{
    const auto h = fieldValue(hours);
    const auto m = fieldValue(minutes);
    const auto s = fieldValue(seconds);
    if (!h || !m || !s)
        return std::nullopt;
    // Minutes and seconds may exceed 59: 1, 90 and 5.9 give 3600 + 5400 + 5 = 9005. Summing in
    // doubles keeps a huge entry from wrapping round before the range check.
    const double total = *h * 3600.0 + *m * 60.0 + *s;
    // The project's time stays below 2^63 seconds.
    if (total >= 9223372036854775807.0)
        return std::nullopt;
    return quint64(total);
}

bool ZTTimeEditorWindowController::timeEditingDone()
{
    const auto newTime = timeFromFields(m_hours->text(), m_minutes->text(), m_seconds->text());
    // A window made without a project beeps just as one whose fields hold no time.
    if (!newTime || !m_project) {
        QApplication::beep();
        return false;
    }
    // The window is modal, but a merge may have dropped the project meanwhile,
    // and the timer follows only the project that is still current.
    if (!ZTEditedProject::checkAvailable(m_project))
        return true;
    if (ZTIntegrationCenter::shared().currentProject() == m_project)
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(*newTime);
    auto entry = std::make_shared<ZTTimeSetLogEntry>(m_project);
    // The old time is taken from the project, so this has to come before setTimeByHand() replaces
    // it.
    entry->setOriginalTime(m_project->time());
    entry->setNewTime(*newTime);
    m_project->addLogEntry(entry);
    m_project->setTimeByHand(*newTime);
    // Posted last, so an observer that reads the project finds the new time.
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationProjectTimeDidChangeNotification, m_project);
    return true;
}

bool ZTTimeEditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *field = qobject_cast<QLineEdit *>(watched);
    const QList<QLineEdit *> fields = {m_hours, m_minutes, m_seconds};
    // A watched object that is no line edit casts to null, which is not in the list; the index is
    // then -1 and the base class gets the key.
    const qsizetype index = fields.indexOf(field);
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    const auto step = [field](qint64 by) {
        // A negative text counts as 0 here, so Up turns "-5" into 1 and Down turns it into 0.
        const qint64 value = qint64(fieldValue(field->text()).value_or(0.0));
        field->setText(QString::number(std::max<qint64>(value + by, 0)));
        field->selectAll();
    };
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Up:
        step(1);
        return true;
    case Qt::Key_Down:
        step(-1);
        return true;
    case Qt::Key_Left:
        // At the first field the key goes on to the line edit, which moves its own cursor.
        if (index == 0)
            break;
        fields.at(index - 1)->setFocus(Qt::BacktabFocusReason);
        fields.at(index - 1)->selectAll();
        return true;
    case Qt::Key_Right:
        if (index == fields.size() - 1)
            break;
        fields.at(index + 1)->setFocus(Qt::TabFocusReason);
        fields.at(index + 1)->selectAll();
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
