#include "ZTPlatform.h"

#include "ZTFreedesktopNotificationBackend.h"
#include "ZTPlayerSoundBackend.h"
#include "ZTSecretServiceKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTOAuth2Client.h"
#include "ztcore/ZTSoundCenter.h"
#include "ztcore/ZTSystemNotificationCenter.h"

#include <QDesktopServices>

void ZTPlatform::install()
{
    // The log switch as the user left it, before the back ends have anything to say.
    ZTDebugLog::restoreSavedStatus();
    // The Secret Service is asked over D-Bus when a secret is first needed, not at start.
    ZTKeychainAccess::sharedAccess().setBackendFactory(
        [](std::optional<ZTKeychainBackend::Deadline> callsEndBy) {
            return ZTSecretServiceKeychainBackend::preferredBackend(callsEndBy);
        });
    ZTSystemNotificationCenter::shared().setBackend(
        std::make_shared<ZTFreedesktopNotificationBackend>());
    ZTSoundCenter::shared().setBackend(std::make_shared<ZTPlayerSoundBackend>());
    ZTOAuth2Client::setBrowserOpener(
        [](const QUrl &url) { return QDesktopServices::openUrl(url); });
}
