/*
 * Replays a queue of prepared answers to the alerts that reach it. answer() records a snapshot
 * first, then takes the oldest entry, lets it check or change the alert, and builds the response
 * from its button, text and pop-up choice. Mismatches are reported as non-fatal test failures, so
 * the asking code still gets a response and runs on.
 */
#include "ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Copies the values out, since the alert may change afterwards. Without a pop-up the titles stay
// empty and the selected index stays -1.
ZTShownAlert snapshot(const ZTAlert &alert)
{
    ZTShownAlert shown;
    shown.style = alert.alertStyle();
    shown.messageText = alert.messageText();
    shown.informativeText = alert.informativeText();
    shown.buttonTitles = alert.buttonTitles();
    shown.hasTextField = alert.hasTextField();
    shown.textFieldValue = alert.textFieldValue();
    shown.isTextFieldSecure = alert.isTextFieldSecure();
    if (const auto &popUp = alert.accessoryPopUp()) {
        for (const auto &item : popUp->menu()->items())
            shown.popUpTitles.append(item->title());
        shown.popUpSelectedIndex = popUp->indexOfSelectedItem();
    }
    return shown;
}

} // namespace

ZTScriptedAlertAnswerer::ZTScriptedAlertAnswerer()
    : m_previous(ZTAlertService::answerer())
{
    // Not owned by the service: this object lives on the test's stack.
    ZTAlertService::setAnswerer(std::shared_ptr<ZTAlertAnswerer>(this, [](ZTAlertAnswerer *) {}));
}

ZTScriptedAlertAnswerer::~ZTScriptedAlertAnswerer()
{
    ZTAlertService::setAnswerer(m_previous);
    EXPECT_TRUE(m_answers.isEmpty()) << m_answers.size() << " scripted alert answer(s) not used";
}

void ZTScriptedAlertAnswerer::alertAskedAsleep(const ZTAlert &alert)
{
    ADD_FAILURE() << "an alert opened while the computer sleeps: \""
                  << alert.messageText().toStdString() << '"';
}

void ZTScriptedAlertAnswerer::enqueue(ZTScriptedAlertAnswer answer)
{
    m_answers.append(std::move(answer));
}

void ZTScriptedAlertAnswerer::enqueueButton(int button)
{
    ZTScriptedAlertAnswer answer;
    answer.button = button;
    enqueue(std::move(answer));
}

void ZTScriptedAlertAnswerer::enqueueButtonTitled(const QString &title)
{
    ZTScriptedAlertAnswer answer;
    answer.buttonTitle = title;
    enqueue(std::move(answer));
}

void ZTScriptedAlertAnswerer::enqueueText(const QString &text, int button)
{
    ZTScriptedAlertAnswer answer;
    answer.text = text;
    answer.button = button;
    enqueue(std::move(answer));
}

ZTAlertResponse ZTScriptedAlertAnswerer::answer(ZTAlert &alert)
{
    // Recorded before anything else, so an unexpected alert is listed too, and the snapshot shows
    // the state before inspect or a pop-up choice alters it.
    m_shown.append(snapshot(alert));
    if (m_answers.isEmpty()) {
        ADD_FAILURE() << "unexpected alert: " << alert.messageText().toStdString();
        return {};
    }
    // Taken off the queue before inspect runs: an alert raised from within inspect gets the next
    // answer, not this one again.
    const ZTScriptedAlertAnswer scripted = m_answers.takeFirst();
    if (scripted.expectedMessage) {
        EXPECT_EQ(alert.messageText().toStdString(), scripted.expectedMessage->toStdString());
    }
    if (scripted.inspect)
        scripted.inspect(alert);

    ZTAlertResponse response;
    response.buttonIndex = scripted.button;
    // The title wins over the number. With the buttons "Save" and "Cancel", the prefix "Can" gives
    // index 1; the first match counts. Without a match the response keeps the number from the
    // script.
    if (scripted.buttonTitle) {
        const QStringList titles = alert.buttonTitles();
        const auto found = std::find_if(titles.cbegin(), titles.cend(),
            [&](const QString &title) { return title.startsWith(*scripted.buttonTitle); });
        if (found == titles.cend())
            ADD_FAILURE() << "no button \"" << scripted.buttonTitle->toStdString()
                          << "\" in: " << alert.messageText().toStdString() << " ("
                          << titles.join(QStringLiteral(", ")).toStdString() << ")";
        else
            response.buttonIndex = int(found - titles.cbegin());
    }
    // Without a scripted text the field's present content is returned, including what inspect may
    // have put there.
    response.text = scripted.text.value_or(alert.textFieldValue());
    EXPECT_TRUE(!scripted.text || alert.hasTextField()) << "the alert has no text field";

    const std::shared_ptr<ZTAlertPopUp> popUp = alert.accessoryPopUp();
    // When both an index and a path are set, the index is used.
    const bool choosesInPopUp = scripted.popUpIndex || !scripted.popUpPath.isEmpty();
    if (choosesInPopUp && !popUp) {
        ADD_FAILURE() << "the alert has no pop-up: " << alert.messageText().toStdString();
    } else if (choosesInPopUp) {
        const std::shared_ptr<ZTMenuItem> item = scripted.popUpIndex
            ? popUp->menu()->itemAtIndex(*scripted.popUpIndex)
            : popUp->menu()->itemAtPath(scripted.popUpPath);
        if (item)
            popUp->chooseItem(item);
        else
            ADD_FAILURE() << "no such pop-up item in: " << alert.messageText().toStdString();
    }
    // Read after the choice, and also when the script chose nothing, so the response carries the
    // selection the pop-up already had.
    if (popUp)
        response.popUpIndex = popUp->indexOfSelectedItem();
    return response;
}
