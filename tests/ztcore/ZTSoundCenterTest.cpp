#include "support/ZTRecordingSoundBackend.h"

#include <gtest/gtest.h>

namespace {
namespace ZTSoundCenterTestFile {

// This layer ships no sounds: a name is refused before any backend is asked.
TEST(ZTSoundCenter, AMissingSoundOrNameOutsideTheSoundsPlaysNothing)
{
    const auto sounds = ZTRecordingSoundBackend::install();
    for (const char *name : {"printer_sound", "", "../fonts/x", ".hidden", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ZTSoundCenter::soundFile(QString::fromUtf8(name)).isEmpty());
        EXPECT_FALSE(ZTSoundCenter::shared().playSound(QString::fromUtf8(name)));
    }
    EXPECT_TRUE(sounds->played.isEmpty());
    ZTSoundCenter::shared().setBackend(nullptr);
}

} // namespace ZTSoundCenterTestFile
} // namespace
