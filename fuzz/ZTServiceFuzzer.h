#pragma once

#include "core/integrations/ZTIntegration.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Hands a fuzzed reply to a service's load and post through the real download
// center, with the network replaced at the curl level. The first byte picks
// the status and the media type; the rest is the body of every reply.
int ZTFuzzServiceReplies(
    const std::function<ZTIntegrationPtr()> &makeAccount, const uint8_t *data, size_t size);

// One service's target.
#define VEK_SERVICE_FUZZER(Class)                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                        \
    {                                                                                              \
        return ZTFuzzServiceReplies([] { return ZTIntegration::create<Class>(); }, data, size);    \
    }
