#include "ZTPlatform.h"

#include "ZTFreedesktopNotificationBackend.h"
#include "ztcore/ZTSystemNotificationCenter.h"

void ZTPlatform::install()
{
    ZTSystemNotificationCenter::shared().setBackend(
        std::make_shared<ZTFreedesktopNotificationBackend>());
}
