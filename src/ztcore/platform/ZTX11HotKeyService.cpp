/*
 * Grabs key combinations on the root windows and turns the presses the X server reports into
 * deliverPress() calls. grabKey() files each grab in m_grabs under the caller's key code and
 * modifiers; ungrabKey() finds it there, and grabAgain() replays the whole map when the keyboard
 * changes. Events come in through nativeEventFilter(), which hands key events on a root window to
 * handleKey(). The held keys and the last release tell a fresh press from auto-repeat there.
 */
#include "ZTX11HotKeyService.h"

#include "ZTKeyCodeMap.h"
#include "ZTX11Display.h"
#include "ztcore/ZTLog.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr quint32 numLockKeysym = 0xff7f;
constexpr quint8 badAccess = 10;
constexpr quint8 xkbNewKeyboardNotify = 0;
// Leaves out Caps Lock and Num Lock, so their state never shows in a delivered shortcut.
constexpr quint16 shortcutModifierMask = ZTKeyCodeMap::xShiftMask | ZTKeyCodeMap::xControlMask
    | ZTKeyCodeMap::xMod1Mask | ZTKeyCodeMap::xMod4Mask;

// xcb allocates replies and errors with malloc() and leaves freeing them to the caller.
struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

std::shared_ptr<ZTX11HotKeyService> ZTX11HotKeyService::create()
{
    xcb_connection_t *connection = ZTX11Display::connection();
    if (!connection)
        return nullptr;
    return std::make_shared<ZTX11HotKeyService>(connection);
}

ZTX11HotKeyService::ZTX11HotKeyService(xcb_connection_t *connection)
    : m_connection(connection)
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    m_maxKeycode = setup->max_keycode;
    // A grab covers one root window, and each screen has its own.
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        m_roots.append(screens.data->root);

    static constexpr char xkbName[] = "XKEYBOARD";
    XcbReply<xcb_query_extension_reply_t> xkb(xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, sizeof(xkbName) - 1, xkbName), nullptr));
    // The server assigns extension event numbers at run time, so this one has to be asked for.
    if (xkb && xkb->present)
        m_xkbFirstEvent = xkb->first_event;

    // Has to come before the first grabKey(), whose lockVariants() reads the mask.
    updateNumLockMask();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ZTX11HotKeyService::~ZTX11HotKeyService()
{
    // Once the application is gone its connection is closed, and the server
    // dropped our grabs with it.
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab &grab : std::as_const(m_grabs))
        releaseGrab(grab);
    xcb_flush(m_connection);
}

ZTHotKeyStatus ZTX11HotKeyService::grabKey(qint64 keyCode, quint32 modifiers)
{
    const std::optional<quint8> keycode = ZTKeyCodeMap::xKeycode(keyCode);
    if (!keycode || *keycode < m_minKeycode || *keycode > m_maxKeycode)
        return ZTHotKeyStatus::invalidKey;

    Grab grab {*keycode, lockVariants(ZTKeyCodeMap::xModifiers(modifiers))};
    // All requests go out before any answer is awaited, which saves a round trip for each: one
    // screen with four lock variants makes four requests.
    QList<xcb_void_cookie_t> cookies;
    for (quint32 root : std::as_const(m_roots)) {
        for (quint16 mask : std::as_const(grab.masks)) {
            cookies.append(xcb_grab_key_checked(m_connection, false, root, mask, grab.keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    ZTHotKeyStatus status = ZTHotKeyStatus::noError;
    // The first error decides the status, but every cookie is checked so that no error stays
    // behind in the connection.
    for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error && status == ZTHotKeyStatus::noError) {
            status = error->error_code == badAccess ? ZTHotKeyStatus::alreadyRegistered
                                                    : ZTHotKeyStatus::invalidKey;
        }
    }
    // Ungrabbing what another client holds does nothing, so a refused grab is
    // undone whole.
    if (status != ZTHotKeyStatus::noError) {
        releaseGrab(grab);
        xcb_flush(m_connection);
        return status;
    }
    m_grabs.insert({keyCode, modifiers}, grab);
    return status;
}

void ZTX11HotKeyService::ungrabKey(qint64 keyCode, quint32 modifiers)
{
    const auto found = m_grabs.constFind({keyCode, modifiers});
    if (found == m_grabs.constEnd())
        return;
    releaseGrab(*found);
    // Its release may not reach us without the grab, and a key left here would make the next press
    // look like a repeat. Read before the erase, which ends the iterator.
    m_heldKeys.remove(found->keycode);
    m_grabs.erase(found);
    // Waits for the server: once this returns, another program may take the keys.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Tests by grabbing, on the first screen and without lock variants, and undoes a grab that
// succeeds. True means that another client holds the combination; an unusable key or any other
// error gives false.
bool ZTX11HotKeyService::probeKey(qint64 keyCode, quint32 modifiers)
{
    const std::optional<quint8> keycode = ZTKeyCodeMap::xKeycode(keyCode);
    if (!keycode || *keycode < m_minKeycode || *keycode > m_maxKeycode || m_roots.isEmpty())
        return false;
    const quint16 mask = ZTKeyCodeMap::xModifiers(modifiers);
    const xcb_window_t root = m_roots.first();
    XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection,
        xcb_grab_key_checked(
            m_connection, false, root, mask, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (error)
        return error->error_code == badAccess;
    xcb_ungrab_key(m_connection, *keycode, root, mask);
    xcb_flush(m_connection);
    return false;
}

bool ZTX11HotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by a client, so 0x82 is a key press (2) as well.
    const quint8 type = event->response_type & ~0x80;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        // Our grabs report to the root window; keys typed into our own windows
        // (also into a recorder holding the keyboard) go to them.
        if (!m_roots.contains(key->event))
            return false;
        handleKey(key, type == XCB_KEY_PRESS);
        // True ends the event here, before Qt handles it.
        return true;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto *mapping = static_cast<const xcb_mapping_notify_event_t *>(message);
        // A new order of mouse buttons moves no keys. The event still goes on to Qt, which may
        // need it for its own keymap.
        if (mapping->request != XCB_MAPPING_POINTER)
            grabAgain();
        return false;
    }
    default:
        if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
            // XKB events share one event number; the second byte tells them apart.
            const quint8 xkbType = reinterpret_cast<const quint8 *>(message)[1];
            if (xkbType == xkbNewKeyboardNotify)
                grabAgain();
        }
        return false;
    }
}

void ZTX11HotKeyService::handleKey(const void *message, bool isPress)
{
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (!isPress) {
        m_heldKeys.remove(key->detail);
        m_lastReleasedKey = key->detail;
        // Kept for the next press: a release and a press both at 5000 are auto-repeat, while a
        // press at 5030 is a new one.
        m_lastReleaseTime = key->time;
        return;
    }
    // Auto-repeat comes as presses without releases, or as a release and a press
    // with one time stamp.
    const bool repeats = m_heldKeys.contains(key->detail)
        || (key->detail == m_lastReleasedKey && key->time == m_lastReleaseTime);
    // Repeats are inserted too, since the release that came with them took the key out.
    m_heldKeys.insert(key->detail);
    if (repeats)
        return;
    const std::optional<int> keyCode = ZTKeyCodeMap::keyCode(key->detail);
    if (!keyCode)
        return;
    // The state also carries lock and mouse button bits, which are cut off here.
    deliverPress(*keyCode, ZTKeyCodeMap::modifiers(key->state & shortcutModifierMask));
}

void ZTX11HotKeyService::updateNumLockMask()
{
    // If a query below fails, the mask stays 0 and lockVariants() covers Caps Lock alone.
    m_numLockMask = 0;
    const int count = m_maxKeycode - m_minKeycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, m_minKeycode, count), nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping || !modifiers)
        return;

    QSet<quint8> numLockKeycodes;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int index = 0; index < keysymCount; ++index) {
        // The table is flat, with perKeycode entries for each keycode: from keycode 8 with 7
        // entries each, index 485 belongs to 8 + 69 = 77.
        if (keysyms[index] == numLockKeysym && perKeycode > 0)
            numLockKeycodes.insert(quint8(m_minKeycode + index / perKeycode));
    }
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The map has eight rows of perModifier keycodes, and the row number is the modifier's bit: a
    // match in row 4 gives the mask 16.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            if (numLockKeycodes.contains(keycodes[modifier * perModifier + slot]))
                m_numLockMask = quint16(1 << modifier);
        }
    }
}

// X compares a grab's modifiers exactly, so a shortcut needs a grab for each state of the locks.
// With Control as 4, Lock as 2 and Num Lock as 16, Control alone gives 4, 6, 20 and 22.
QList<quint16> ZTX11HotKeyService::lockVariants(quint16 mask) const
{
    QList<quint16> variants {mask, quint16(mask | ZTKeyCodeMap::xLockMask)};
    // If Num Lock shares a bit with a shortcut modifier, adding it would grab a different
    // shortcut.
    if (m_numLockMask && !(m_numLockMask & (shortcutModifierMask | ZTKeyCodeMap::xLockMask))) {
        variants.append(quint16(mask | m_numLockMask));
        variants.append(quint16(mask | m_numLockMask | ZTKeyCodeMap::xLockMask));
    }
    return variants;
}

// Only queues the requests: the caller flushes or waits for the server, and updates m_grabs
// itself.
void ZTX11HotKeyService::releaseGrab(const Grab &grab)
{
    for (quint32 root : std::as_const(m_roots)) {
        for (quint16 mask : grab.masks)
            xcb_ungrab_key(m_connection, grab.keycode, root, mask);
    }
}

void ZTX11HotKeyService::grabAgain()
{
    updateNumLockMask();
    m_heldKeys.clear();
    // A copy, because grabKey() fills m_grabs again during the loop.
    const auto grabs = m_grabs;
    m_grabs.clear();
    for (auto grab = grabs.constBegin(); grab != grabs.constEnd(); ++grab) {
        // Uses the keycode and masks stored with the old grab, since grabKey() works them out anew
        // and they may differ after the change.
        releaseGrab(grab.value());
        if (grabKey(grab.key().first, grab.key().second) != ZTHotKeyStatus::noError) {
            ZT_LOG_WARNING(QStringLiteral("The keyboard shortcut with key code %1 could not be "
                                          "grabbed again after a keyboard change")
                               .arg(grab.key().first));
        }
    }
    xcb_flush(m_connection);
}
