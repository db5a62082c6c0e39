#pragma once

#include "ZTPageWindow.h"

// The program's help, in a window of its own that stays open beside the others.
class ZTHelpWindowController : public ZTPageWindow {
    Q_OBJECT

public:
    static ZTHelpWindowController &sharedController();
    static inline const QUrl page = QUrl(QStringLiteral("qrc:/pages/help.html"));

    // Shows the window, or brings it to the front.
    void showWindow();

private:
    template<typename T> friend T &ZTApplicationSingleton();
    ZTHelpWindowController();
};
