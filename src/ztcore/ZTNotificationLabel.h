#pragma once

#include <QString>

// The content of a custom notification: one line of text and how it is set.
// Desktops that draw notifications themselves show the text alone.
struct ZTNotificationLabel {
    QString text;
    bool isBold = false;
    // 0: the desktop's size.
    int pointSize = 0;
};
