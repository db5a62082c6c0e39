// The JSON reply reader, the key-path readers over what it gives, and the
// stored OAuth2 tokens.
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTOAuth2Tokens.h"

#include <cstddef>
#include <cstdint>

// The two readers work on the same bytes independently: the token reader runs even when the JSON
// reader gives nothing. What they return is dropped, because a crash or a sanitizer report is the
// only result that counts here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto value = ZTDownloadCenter::parseJSON(bytes)) {
        // One path begins with a position and the others with a name, so replies that are arrays
        // and replies that are objects both get walked.
        for (const char *path : {"[id]", "[0][name]", "[projects][0][id]", "[issues][0][fields]"}) {
            const QString keyPath = QString::fromLatin1(path);
            (void)ZTDictionary::stringForKeyPath(*value, keyPath);
            (void)ZTDictionary::integerForKeyPath(*value, keyPath);
            (void)ZTDictionary::arrayOfDictionariesForKeyPath(*value, keyPath);
        }
        (void)ZTDictionary::description(*value);
    }
    (void)ZTOAuth2Tokens::fromKeychainText(QString::fromUtf8(bytes));
    return 0;
}
