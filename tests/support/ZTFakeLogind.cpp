/*
 * Answers Inhibit calls with pipe descriptors and sends the sleep signal over a bus connection of
 * its own. The test keeps each read end and learns from it whether the inhibitor was let go.
 */
#include "ZTFakeLogind.h"

#include "ZTTestBus.h"

#include <QDBusMessage>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kObjectPath = QStringLiteral("/org/freedesktop/login1");
} // namespace

ZTFakeLogind::ZTFakeLogind()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind")))
{
    // The object comes first, so whoever sees the name finds the object already there.
    m_serving = m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots)
        && m_bus.registerService(busName());
}

ZTFakeLogind::~ZTFakeLogind()
{
    m_bus.unregisterService(busName());
    m_bus.unregisterObject(kObjectPath);
    for (int fd : m_readEnds)
        ::close(fd);
}

QString ZTFakeLogind::busName()
{
    return ZTTestBusName(QStringLiteral("org.freedesktop.login1"));
}

bool ZTFakeLogind::announce(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath,
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    return m_bus.send(signal);
}

bool ZTFakeLogind::isReleased(int index) const
{
    char byte = 0;
    // Nothing is ever written, so a read gives 0 once all write ends are closed. While one is
    // open, the non-blocking read fails with -1 instead of waiting.
    return ::read(m_readEnds.at(index), &byte, 1) == 0;
}

int ZTFakeLogind::heldInhibitors() const
{
    int held = 0;
    for (int index = 0; index < m_readEnds.size(); ++index)
        held += isReleased(index) ? 0 : 1;
    return held;
}

QDBusUnixFileDescriptor ZTFakeLogind::Inhibit(
    const QString &what, const QString &who, const QString &why, const QString &mode)
{
    inhibitCalls.append({what, who, why, mode});
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return {};
    m_readEnds.append(fds[0]);
    // The descriptor object duplicates the fd, so ours must be closed, or the pipe would never
    // report its end.
    QDBusUnixFileDescriptor descriptor(fds[1]);
    ::close(fds[1]);
    return descriptor;
}
