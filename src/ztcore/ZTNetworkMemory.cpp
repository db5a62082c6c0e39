/*
 * Passes the request to ZTCurl, whose header callers need not include.
 */
#include "ZTNetworkMemory.h"

#include "ZTCurl.h"

void ZTNetworkMemory::releaseIdle()
{
    ZTCurl::releaseIdleMemory();
}
