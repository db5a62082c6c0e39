/*
 * Turns a sound's name into a resource path and hands both to the installed backend. The backend
 * pointer is read and replaced under one mutex, while the playing itself happens outside it.
 */
#include "ZTSoundCenter.h"

#include "ZTLog.h"
#include "ZTSoundBackend.h"

#include <QFileInfo>

#include <mutex>

namespace {

std::mutex g_backendMutex;

} // namespace

ZTSoundCenter &ZTSoundCenter::shared()
{
    // Created on first use and never deleted, so it stays usable while static objects are
    // destroyed at exit.
    static auto *center = new ZTSoundCenter;
    return *center;
}

std::shared_ptr<ZTSoundBackend> ZTSoundCenter::backend() const
{
    std::lock_guard guard(g_backendMutex);
    return m_backend;
}

void ZTSoundCenter::setBackend(std::shared_ptr<ZTSoundBackend> backend)
{
    std::lock_guard guard(g_backendMutex);
    m_backend = std::move(backend);
}

QString ZTSoundCenter::soundFile(const QString &name)
{
    // A name is a plain file name, never a path out of the sound folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    const QString file = QStringLiteral(":/sounds/%1.wav").arg(name);
    return QFileInfo(file).isFile() ? file : QString();
}

bool ZTSoundCenter::playSound(const QString &name)
{
    const QString file = soundFile(name);
    if (file.isEmpty()) {
        ZT_LOG(QLatin1String("No sound named ") + name);
        return false;
    }
    // The copied pointer keeps the backend alive through the call, even if setBackend() replaces
    // it meanwhile.
    const auto current = backend();
    if (!current)
        return false;
    current->playSound(name, file);
    return true;
}
