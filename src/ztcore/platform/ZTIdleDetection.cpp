/*
 * Tries the idle time sources in order, X11 first and Mutter only when that gives none; the first
 * one found is logged and returned, and the caller must be ready for null.
 */
#include "ZTIdleDetection.h"

#include "ZTMutterIdleTimeSource.h"
#include "ZTX11IdleTimeSource.h"

#include "ztcore/ZTLog.h"

std::shared_ptr<ZTIdleTimeSource> ZTIdleDetection::preferredSource()
{
    std::shared_ptr<ZTIdleTimeSource> source = ZTX11IdleTimeSource::create();
    if (!source)
        source = ZTMutterIdleTimeSource::create();
    if (source) {
        ZT_LOG(QLatin1String("Idle time from ") + source->name());
        return source;
    }
    ZT_LOG_WARNING(QStringLiteral("Idle detection unavailable: no X idle counter and "
                                  "no GNOME idle monitor on this desktop."));
    return nullptr;
}
