#pragma once

#include <sys/resource.h>

// Files may grow to a few bytes only while it lives (a full disk, for root too).
// SIGXFSZ is left as it is: the writer must not die of it.
class ZTSmallFileSizeLimit {
public:
    explicit ZTSmallFileSizeLimit(rlim_t bytes = 16)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit tiny {bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~ZTSmallFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }
    ZTSmallFileSizeLimit(const ZTSmallFileSizeLimit &) = delete;
    ZTSmallFileSizeLimit &operator=(const ZTSmallFileSizeLimit &) = delete;

private:
    rlimit m_previous {};
};
