#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// Names a hot key: the signature tells which one was pressed.
struct ZTHotKeyID {
    quint32 signature = 0;
    quint32 id = 0;
    friend bool operator==(const ZTHotKeyID &, const ZTHotKeyID &) = default;
};

// One registration, handed back to unregister it.
struct ZTHotKeyRef {
    quint64 serial = 0;
    qint64 keyCode = -1;
    quint32 modifiers = 0;
    friend bool operator==(const ZTHotKeyRef &, const ZTHotKeyRef &) = default;
};

// The results of a registration, numbered as the hot-key interface numbers them
// so the log reads the same on every desktop.
enum class ZTHotKeyStatus : int {
    noError = 0,
    // Held by another program, or already registered by this one.
    alreadyRegistered = -9878,
    // No key of this keyboard has that key code.
    invalidKey = -9879,
    // The desktop offers no global hot keys (Wayland, no display).
    unavailable = -9868,
};

struct ZTHotKeyRegistration {
    ZTHotKeyStatus status = ZTHotKeyStatus::unavailable;
    std::optional<ZTHotKeyRef> ref;
};

// Global hot keys: key combinations that reach the program while another one is
// frontmost. Key codes and modifiers are those of the stored shortcuts
// (ZTKeyCodeMap). A combination is held at most once: a second registration of
// it is refused, so releasing one never drops another. The Function flag plays
// no part in telling combinations apart.
//
// Main thread only; presses are delivered on the main thread, once per press.
class ZTHotKeyService {
public:
    using PressHandler = std::function<void(const ZTHotKeyID &)>;

    ZTHotKeyService();
    virtual ~ZTHotKeyService();
    ZTHotKeyService(const ZTHotKeyService &) = delete;
    ZTHotKeyService &operator=(const ZTHotKeyService &) = delete;

    // The desktop's service, created on first use: X11 when the application runs
    // on an X display, otherwise one that reports itself unavailable.
    static ZTHotKeyService &shared();
    // Replaces the shared service (tests).
    static void setShared(std::shared_ptr<ZTHotKeyService> service);

    virtual bool isAvailable() const { return true; }

    ZTHotKeyRegistration registerHotKey(qint64 keyCode, quint32 modifiers, const ZTHotKeyID &id);
    // Unknown or already released references are ignored.
    void unregisterHotKey(const ZTHotKeyRef &ref);
    // The live registrations, oldest first.
    QList<ZTHotKeyRef> registrations() const;
    bool holds(qint64 keyCode, quint32 modifiers) const;

    // Whether another program holds the combination. Combinations this service
    // holds are not probed and count as free; so does anything the desktop
    // cannot tell.
    bool isTakenElsewhere(qint64 keyCode, quint32 modifiers);

    void setPressHandler(PressHandler handler) { m_pressHandler = std::move(handler); }

protected:
    virtual ZTHotKeyStatus grabKey(qint64 keyCode, quint32 modifiers) = 0;
    virtual void ungrabKey(qint64 keyCode, quint32 modifiers) = 0;
    virtual bool probeKey(qint64 keyCode, quint32 modifiers) = 0;

    // Hands a press of a held combination to the handler; other presses are ignored.
    void deliverPress(qint64 keyCode, quint32 modifiers);

private:
    struct Registration {
        ZTHotKeyRef ref;
        ZTHotKeyID id;
    };
    const Registration *find(qint64 keyCode, quint32 modifiers) const;

    QList<Registration> m_registrations;
    quint64 m_nextSerial = 1;
    PressHandler m_pressHandler;
};
