/*
 * Keeps the list of held key combinations and leaves the work on the desktop to the subclass's
 * grabKey(), ungrabKey() and probeKey(). registerHotKey() adds an entry only after a successful
 * grab, and deliverPress() searches the same list for the ID to hand to the handler. Modifiers are
 * cut down to the grabbable ones before they are compared, grabbed, probed or stored.
 */
#include "ZTHotKeyService.h"

#include "ZTKeyCodeMap.h"
#include "ZTX11HotKeyService.h"
#include "ztcore/ZTLog.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

// Where the desktop offers no global hot keys: says so once, refuses quietly.
class ZTUnavailableHotKeyService final : public ZTHotKeyService {
public:
    ZTUnavailableHotKeyService()
    {
        ZT_LOG_WARNING(QStringLiteral("Global keyboard shortcuts are unavailable: no X11 display "
                                      "(platform \"%1\")")
                           .arg(QGuiApplication::platformName()));
    }
    bool isAvailable() const override { return false; }

protected:
    // With this status registerHotKey() records nothing, so the list stays empty and ungrabKey()
    // is not reached.
    ZTHotKeyStatus grabKey(qint64, quint32) override { return ZTHotKeyStatus::unavailable; }
    void ungrabKey(qint64, quint32) override { }
    bool probeKey(qint64, quint32) override { return false; }
};

std::shared_ptr<ZTHotKeyService> &sharedService()
{
    static std::shared_ptr<ZTHotKeyService> service;
    return service;
}

// Command with Function, 0x800100, becomes 0x100, the same as Command alone.
quint32 significantModifiers(quint32 modifiers)
{
    return modifiers & ZTKeyCodeMap::grabbableModifiers;
}

} // namespace

ZTHotKeyService::ZTHotKeyService() = default;
ZTHotKeyService::~ZTHotKeyService() = default;

ZTHotKeyService &ZTHotKeyService::shared()
{
    std::shared_ptr<ZTHotKeyService> &service = sharedService();
    // Also true after setShared() was given null: the next call then chooses a service again.
    if (!service) {
        service = ZTX11HotKeyService::create();
        if (!service)
            service = std::make_shared<ZTUnavailableHotKeyService>();
    }
    return *service;
}

void ZTHotKeyService::setShared(std::shared_ptr<ZTHotKeyService> service)
{
    // The old service is destroyed here unless it has another owner, so a reference from shared()
    // must not be kept across this call.
    sharedService() = std::move(service);
}

ZTHotKeyRegistration ZTHotKeyService::registerHotKey(
    qint64 keyCode, quint32 modifiers, const ZTHotKeyID &id)
{
    // Tested before the grab, so a combination already held never reaches grabKey() a second time.
    if (find(keyCode, modifiers))
        return {ZTHotKeyStatus::alreadyRegistered, std::nullopt};
    const ZTHotKeyStatus status = grabKey(keyCode, significantModifiers(modifiers));
    if (status != ZTHotKeyStatus::noError)
        return {status, std::nullopt};
    // The serial sets apart two registrations of the same combination: once serial 1 is released
    // and the keys are registered again as serial 2, the old reference matches nothing.
    const ZTHotKeyRef ref {m_nextSerial++, keyCode, significantModifiers(modifiers)};
    m_registrations.append({ref, id});
    return {ZTHotKeyStatus::noError, ref};
}

void ZTHotKeyService::unregisterHotKey(const ZTHotKeyRef &ref)
{
    const auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
        [&ref](const Registration &registration) { return registration.ref == ref; });
    if (found == m_registrations.end())
        return;
    m_registrations.erase(found);
    ungrabKey(ref.keyCode, ref.modifiers);
}

QList<ZTHotKeyRef> ZTHotKeyService::registrations() const
{
    QList<ZTHotKeyRef> refs;
    for (const Registration &registration : m_registrations)
        refs.append(registration.ref);
    return refs;
}

bool ZTHotKeyService::holds(qint64 keyCode, quint32 modifiers) const
{
    return find(keyCode, modifiers) != nullptr;
}

bool ZTHotKeyService::isTakenElsewhere(qint64 keyCode, quint32 modifiers)
{
    // Probing a combination we hold would release our own grab.
    if (holds(keyCode, modifiers))
        return false;
    return probeKey(keyCode, significantModifiers(modifiers));
}

void ZTHotKeyService::deliverPress(qint64 keyCode, quint32 modifiers)
{
    const Registration *registration = find(keyCode, modifiers);
    if (registration && m_pressHandler) {
        // The handler may re-register and so change the list.
        const ZTHotKeyID id = registration->id;
        m_pressHandler(id);
    }
}

// The pointer leads into m_registrations and holds only until that list next changes.
const ZTHotKeyService::Registration *ZTHotKeyService::find(qint64 keyCode, quint32 modifiers) const
{
    for (const Registration &registration : m_registrations) {
        if (registration.ref.keyCode == keyCode
            && registration.ref.modifiers == significantModifiers(modifiers))
            return &registration;
    }
    return nullptr;
}
