#pragma once

#include "ZTAlertAnswerer.h"

#include <memory>

// The process-wide answerer of alerts.
class ZTAlertService {
public:
    static std::shared_ptr<ZTAlertAnswerer> answerer();
    // Nothing uninstalls the answerer.
    static void setAnswerer(std::shared_ptr<ZTAlertAnswerer> answerer);

    // Hands the alert to the answerer on the main thread and waits. With no
    // answerer installed the alert is logged and left unanswered.
    static ZTAlertResponse answer(ZTAlert &alert);

    // Main thread, on quit: the alerts up now and every later one are answered
    // as their cancel button, without waiting for anyone.
    static void dismissAllForQuit();
    static bool isDismissingForQuit();
    // Tests only: alerts are shown again.
    static void resetDismissing();
};
