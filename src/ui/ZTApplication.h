#pragma once

#include <QApplication>
#include <QIcon>
#include <QStringList>

class ZTVekAppDelegate;

// The application object: sets up the framework layer, makes sure one Vek runs
// per user, and brings up the tray item, the timer window and the delegate.
class ZTApplication : public QApplication {
    Q_OBJECT

public:
    ZTApplication(int &argc, char **argv);

    int run();

    // The program's icon: the desktop theme's, or the one built in.
    static QIcon applicationIcon();

private:
    // The arguments of a start: OAuth2 redirect URLs, or none to come forward.
    void handleArguments(const QStringList &arguments);
    void signalReceived(int signalNumber);

    ZTVekAppDelegate *m_delegate = nullptr;
    // A signal that came before the delegate was there.
    int m_pendingSignal = 0;
};
