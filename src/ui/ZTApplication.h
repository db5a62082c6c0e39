#pragma once

#include <QApplication>

// The application object: sets up the framework layer and shows the timer
// window. The tray item comes with the application shell.
class ZTApplication : public QApplication
{
    Q_OBJECT

public:
    ZTApplication(int &argc, char **argv);

    int run();
};
