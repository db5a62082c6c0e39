#pragma once

#include <QApplication>

// The application object. For now it sets up the framework layer and reports
// what stands; the tray item and the windows come with the application shell.
class ZTApplication : public QApplication
{
    Q_OBJECT

public:
    ZTApplication(int &argc, char **argv);

    int run();
};
