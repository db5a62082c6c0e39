// The reference for Vek's start-up and memory: a Qt program with a tray icon
// and one window showing a line of text, nothing else. The text matters: a
// window that draws none never loads a font, which any real window does.
// bench/startup-memory runs it beside Vek.

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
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
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Bare tray"), &window));
    window.resize(320, 120);
    window.show();

    return application.exec();
}
