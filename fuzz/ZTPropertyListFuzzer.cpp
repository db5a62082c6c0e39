// The reader of "Integrations.vdb", the preferences and the secret store.
#include "ztcore/ZTPropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZTPropertyList::ReadResult result = ZTPropertyList::fromData(bytes);
    // What was read can be written again: the program saves what it loaded.
    if (result.isOk())
        (void)ZTPropertyList::toXml(result.value);
    return 0;
}
