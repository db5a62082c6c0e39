#pragma once

#include <QByteArrayView>

#include <array>

// Sums of a text given in pieces, to tell whether a file would come out the
// same as last time without keeping the text: four independent 64-bit lanes
// and the length, so that a false match is out of practical reach. Not for
// hostile input.
class ZTContentDigest {
public:
    using Value = std::array<quint64, 3>;

    void add(QByteArrayView piece);
    // The digest takes no more pieces after it.
    Value finish();

private:
    static constexpr size_t kBlock = 32;

    void mix(const char *block);

    std::array<quint64, 4> m_lanes {
        0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    quint64 m_length = 0;
    // The start of a block a piece ended in.
    std::array<char, kBlock> m_partial {};
    size_t m_filled = 0;
};
