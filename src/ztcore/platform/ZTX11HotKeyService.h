#pragma once

#include "ZTHotKeyService.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

struct xcb_connection_t;

// Global hot keys on X11: passive key grabs on the root windows. A grab is made
// for every Caps Lock and Num Lock state, so the lock keys never swallow a
// shortcut, and made again when the keyboard mapping changes (the Num Lock
// modifier may move). Presses arrive through the application's event loop.
class ZTX11HotKeyService final : public ZTHotKeyService, public QAbstractNativeEventFilter {
public:
    // Nothing when the application does not run on an X display.
    static std::shared_ptr<ZTX11HotKeyService> create();

    explicit ZTX11HotKeyService(xcb_connection_t *connection);
    ~ZTX11HotKeyService() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    ZTHotKeyStatus grabKey(qint64 keyCode, quint32 modifiers) override;
    void ungrabKey(qint64 keyCode, quint32 modifiers) override;
    bool probeKey(qint64 keyCode, quint32 modifiers) override;

private:
    struct Grab {
        quint8 keycode = 0;
        QList<quint16> masks;
    };

    void updateNumLockMask();
    QList<quint16> lockVariants(quint16 mask) const;
    void releaseGrab(const Grab &grab);
    void grabAgain();
    void handleKey(const void *event, bool isPress);

    xcb_connection_t *m_connection = nullptr;
    QList<quint32> m_roots;
    quint8 m_minKeycode = 8;
    quint8 m_maxKeycode = 255;
    quint8 m_xkbFirstEvent = 0;
    quint16 m_numLockMask = 0;
    // By key code and modifiers of the registration.
    QHash<QPair<qint64, quint32>, Grab> m_grabs;
    // Keys pressed through a grab and not yet released, to ignore auto-repeat.
    QSet<quint8> m_heldKeys;
    quint8 m_lastReleasedKey = 0;
    quint32 m_lastReleaseTime = 0;
};
