#pragma once

#include <QDialog>

// The About window: the program's name, version and copyright.
class ZTAboutWindowController : public QDialog {
    Q_OBJECT

public:
    static ZTAboutWindowController &sharedController();

    // Shows the window, or brings it to the front.
    void showWindow();

private:
    template<typename T> friend T &ZTApplicationSingleton();
    ZTAboutWindowController();
};
