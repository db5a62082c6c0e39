#pragma once

#include "shortcut_recorder/KeyCombo.h"
#include "support/ZTFakeHotKeyService.h"
#include "ztcore/platform/ZTKeyCodeMap.h"
#include "ztcore/platform/ZTKeyboardLayout.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const KeyCombo &combo, std::ostream *stream)
{
    *stream << "{flags 0x" << std::hex << combo.flags << std::dec << ", code " << combo.code << "}";
}

// Key codes used by the recorder tests.
namespace SRTestKey {
inline constexpr qint64 a = 0;
inline constexpr qint64 q = 12;
inline constexpr qint64 s = 1;
inline constexpr qint64 k = 40;
inline constexpr qint64 space = 49;
inline constexpr qint64 tab = 48;
inline constexpr qint64 escape = 53;
inline constexpr qint64 backspace = 51;
inline constexpr qint64 left = 123;
inline constexpr qint64 f5 = 96;
inline constexpr qint64 printScreenX = 107; // an X keycode without a key code
} // namespace SRTestKey

// A key event as the window system delivers it: the key's X keycode as the
// native scan code.
inline QKeyEvent SRKeyEvent(qint64 keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    QEvent::Type type = QEvent::KeyPress)
{
    const std::optional<quint8> xKeycode = ZTKeyCodeMap::xKeycode(keyCode);
    int key = Qt::Key_unknown;
    if (keyCode == SRTestKey::space)
        key = Qt::Key_Space;
    else if (keyCode == SRTestKey::tab)
        key = Qt::Key_Tab;
    const QString text =
        ZTKeyboardLayout::shared().character(keyCode, modifiers & Qt::ShiftModifier);
    return QKeyEvent(type, key, modifiers, xKeycode.value_or(0), 0, 0, text);
}

inline QKeyEvent SRRawKeyEvent(quint32 xKeycode, Qt::KeyboardModifiers modifiers)
{
    return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, modifiers, xKeycode, 0, 0, QString());
}

// A US layout and a hot-key service without a desktop for every test.
class SRKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QStringLiteral("us")));
        m_service = std::make_shared<ZTFakeHotKeyService>();
        ZTHotKeyService::setShared(m_service);
    }
    void TearDown() override { ZTHotKeyService::setShared(nullptr); }

    ZTFakeHotKeyService &service() { return *m_service; }

private:
    std::shared_ptr<ZTFakeHotKeyService> m_service;
};
