#include "ZTPlatform.h"

#include "ZTFreedesktopNotificationBackend.h"
#include "ZTSecretServiceKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTSystemNotificationCenter.h"

void ZTPlatform::install()
{
    ZTKeychainAccess::sharedAccess().setBackend(ZTSecretServiceKeychainBackend::preferredBackend());
    ZTSystemNotificationCenter::shared().setBackend(
        std::make_shared<ZTFreedesktopNotificationBackend>());
}
