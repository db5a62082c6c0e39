#pragma once

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertAnswerer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// One scripted answer: what to do with the next alert.
struct ZTScriptedAlertAnswer {
    // The button to choose, 0 for the first.
    int button = 0;
    // When set, the button whose title begins with this, in place of `button`;
    // the alert must have one.
    std::optional<QString> buttonTitle;
    // Typed into the text field, replacing its content.
    std::optional<QString> text;
    // The pop-up item to choose by index, or a pull-down's item by the titles of
    // its submenus ({"JIRA", "Website"}).
    std::optional<int> popUpIndex;
    QStringList popUpPath;
    // When set, the alert's message must be this.
    std::optional<QString> expectedMessage;
    // Runs before the answer is given, to check or change the alert.
    std::function<void(ZTAlert &)> inspect;
};

// What the alert looked like when it was shown.
struct ZTShownAlert {
    ZTAlert::Style style = ZTAlert::Style::warning;
    QString messageText;
    QString informativeText;
    QStringList buttonTitles;
    bool hasTextField = false;
    QString textFieldValue;
    bool isTextFieldSecure = false;
    QStringList popUpTitles;
    int popUpSelectedIndex = -1;
};

// Answers alerts from a queue of scripted answers and records every alert shown.
// While it lives it is the process-wide answerer; an alert with no answer left
// fails the test and is left unanswered (its caller sees the cancel button). An
// answer left over when it goes fails the test too.
class ZTScriptedAlertAnswerer : public ZTAlertAnswerer {
public:
    ZTScriptedAlertAnswerer();
    ~ZTScriptedAlertAnswerer() override;

    ZTScriptedAlertAnswerer(const ZTScriptedAlertAnswerer &) = delete;
    ZTScriptedAlertAnswerer &operator=(const ZTScriptedAlertAnswerer &) = delete;

    void enqueue(ZTScriptedAlertAnswer answer);
    // Shorthands: choose the button; type the text and choose the button.
    void enqueueButton(int button);
    void enqueueText(const QString &text, int button = 0);
    // Choose the button whose title begins with the text.
    void enqueueButtonTitled(const QString &title);

    const QList<ZTShownAlert> &shownAlerts() const { return m_shown; }
    int pendingAnswers() const { return int(m_answers.size()); }

    ZTAlertResponse answer(ZTAlert &alert) override;
    // Fails the test: nothing may ask while the computer sleeps.
    void alertAskedAsleep(const ZTAlert &alert) override;

private:
    QList<ZTScriptedAlertAnswer> m_answers;
    QList<ZTShownAlert> m_shown;
    std::shared_ptr<ZTAlertAnswerer> m_previous;
};
