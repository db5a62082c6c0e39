// The reference for Vek's start-up and memory: a Qt program with a tray icon
// and one window, nothing else. bench/startup-memory runs it beside Vek.

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VekBareTray"));

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(pixmap.rect().adjusted(3, 3, -3, -3));
    }
    QSystemTrayIcon trayIcon {QIcon(pixmap)};
    trayIcon.setToolTip(QStringLiteral("Bare tray"));
    trayIcon.show();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare tray"));
    window.resize(320, 120);
    window.show();

    return application.exec();
}
