/*
 * Digests a text in 32-byte blocks, eight bytes to each of four lanes. A block split between
 * pieces waits in m_partial, so the result depends on the bytes and not on where the pieces were
 * cut.
 */
#include "ZTContentDigest.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint64 kPrimes[4] = {
    0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};

quint64 rotated(quint64 value, int bits)
{
    return value << bits | value >> (64 - bits);
}

} // namespace

void ZTContentDigest::mix(const char *block)
{
    // Four lanes apart, so that the multiplications run side by side.
    for (size_t lane = 0; lane < 4; ++lane) {
        quint64 word;
        // Copied because a block inside a piece may be unaligned for a quint64.
        std::memcpy(&word, block + 8 * lane, 8);
        m_lanes[lane] = rotated(m_lanes[lane] ^ word, 29) * kPrimes[lane];
    }
}

void ZTContentDigest::add(QByteArrayView piece)
{
    const char *at = piece.data();
    const char *const end = at + piece.size();
    m_length += quint64(piece.size());
    // With 20 bytes held, a piece of 50 gives 12 to complete the block, 32 as a block of its own,
    // and leaves 6.
    if (m_filled != 0) {
        const size_t taken = std::min(kBlock - m_filled, size_t(end - at));
        std::memcpy(m_partial.data() + m_filled, at, taken);
        m_filled += taken;
        at += taken;
        if (m_filled < kBlock)
            return;
        mix(m_partial.data());
        m_filled = 0;
    }
    for (; size_t(end - at) >= kBlock; at += kBlock)
        mix(at);
    std::memcpy(m_partial.data(), at, size_t(end - at));
    m_filled = size_t(end - at);
}

ZTContentDigest::Value ZTContentDigest::finish()
{
    // Clears what an earlier block left behind. Padding looks like real zero bytes, but the length
    // in both sums tells them apart.
    std::fill(m_partial.begin() + qsizetype(m_filled), m_partial.end(), char(0));
    mix(m_partial.data());
    quint64 first = m_length;
    quint64 second = ~m_length;
    for (size_t lane = 0; lane < 4; ++lane) {
        first = rotated(first ^ m_lanes[lane], 31) * kPrimes[lane];
        second = rotated(second + m_lanes[3 - lane], 17) * kPrimes[3 - lane];
    }
    return {first ^ (first >> 29), second ^ (second >> 32), m_length};
}
