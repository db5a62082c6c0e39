/*
 * Checks that a recording shortcut field and a global hot key on the same keys do not both act on
 * them. The hot key is registered first, then a shown and active recorder takes the same chord,
 * sent as X key events. Once recording has ended the chord is sent again and must reach the hot
 * key.
 */
#include "ZTX11TestClient.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRRecorderControl.h"
#include "ztcore/platform/ZTHotKeyService.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace {
namespace SRRecorderControlX11TestFile {

TEST(SRRecorderControlX11, RecordingTakesRealKeysAwayFromHotKeys)
{
    int hotKeyPresses = 0;
    ZTHotKeyService &service = ZTHotKeyService::shared();
    service.setPressHandler([&](const ZTHotKeyID &) { ++hotKeyPresses; });
    ASSERT_EQ(
        service.registerHotKey(40, SRCarbonFlag::control | SRCarbonFlag::option, {1, 40}).status,
        ZTHotKeyStatus::noError);

    SRRecorderControl recorder;
    recorder.resize(160, 22);
    recorder.show();
    recorder.activateWindow();
    ASSERT_TRUE(ZTProcessEventsUntil(
        [&] { return recorder.windowHandle() && recorder.windowHandle()->isExposed(); }));
    recorder.cell()._startRecordingTransition();
    // Without this check the wait for recording to end could pass at once, with nothing recorded.
    ASSERT_TRUE(recorder.cell().isRecording());

    // While recording, the keys come to the recorder, not to the hot key, and
    // are known by their position.
    ZTX11TestClient client;
    // X keycode 45 is the key that the service and the recorder both number 40.
    client.type(45, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey});
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !recorder.cell().isRecording(); }));
    EXPECT_EQ(recorder.keyCombo(), (KeyCombo {SRCocoaFlag::control | SRCocoaFlag::option, 40}));
    EXPECT_EQ(recorder.keyComboString(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(hotKeyPresses, 0);

    // Recording over, the hot key works again.
    client.type(45, {ZTX11TestClient::controlKey, ZTX11TestClient::altKey});
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return hotKeyPresses == 1; }));
}

} // namespace SRRecorderControlX11TestFile
} // namespace
