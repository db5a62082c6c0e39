#pragma once

#include <QString>

class ZTAlert;

// What the user did with an alert.
struct ZTAlertResponse {
    // The chosen button, 0 for the first; -1 when nobody answered.
    int buttonIndex = -1;
    // The content of the text field, when the alert has one.
    QString text;
    // The item selected in the accessory pop-up, -1 for none.
    int popUpIndex = -1;
};

// Shows alerts to someone who answers them: the application installs one that
// shows dialogs, tests install one that answers from a script.
class ZTAlertAnswerer {
public:
    virtual ~ZTAlertAnswerer() = default;

    // Runs on the main thread and returns when the alert is answered. The alert
    // may be changed while it is up (its accessory pop-up runs item actions).
    virtual ZTAlertResponse answer(ZTAlert &alert) = 0;

    // Main thread: every alert up now returns from answer() unanswered, as if
    // cancelled. Nobody is there to answer them (the program quits).
    virtual void dismissOpenAlerts() {}

    // Main thread: an alert asked between the machine's announcement of sleep
    // and its wake, taken as cancelled without being shown. Nothing may ask
    // then; a test's answerer fails on it.
    virtual void alertAskedAsleep(const ZTAlert &) {}
};
