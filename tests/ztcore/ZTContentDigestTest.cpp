/*
 * Checks that a digest built up piece by piece depends on the bytes and their order, not on where
 * the pieces were cut. Both cases feed their texts through one helper that cuts them to a given
 * size.
 */
#include "ztcore/ZTContentDigest.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <set>

namespace {
namespace ZTContentDigestTestFile {

namespace {

// The piece size must be above zero or the loop would not move on. The last piece is shortened to
// what is left, and an empty text adds no piece at all.
ZTContentDigest::Value digestOf(const QByteArray &text, qsizetype pieceSize)
{
    ZTContentDigest digest;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        digest.add(QByteArrayView(text).sliced(at, std::min(pieceSize, text.size() - at)));
    return digest.finish();
}

} // namespace

// A text gives one digest however a writer cuts it into pieces.
TEST(ZTContentDigest, PiecesOfAnySizeGiveTheSameDigest)
{
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text.append(char(i * 37));
    const ZTContentDigest::Value whole = digestOf(text, text.size());
    for (const qsizetype pieceSize : {1, 3, 7, 8, 31, 32, 33, 64, 999})
        EXPECT_EQ(digestOf(text, pieceSize), whole) << pieceSize;
}

// Texts that differ anywhere, by one byte or a trailing zero, differ in digest.
TEST(ZTContentDigest, TextsThatDifferHaveDifferentDigests)
{
    const QByteArray base(100, 'a');
    std::set<ZTContentDigest::Value> digests {digestOf(base, 100)};
    QList<QByteArray> others {QByteArray(), base + '\0', base.left(99), base.left(96)};
    // Changes one byte at the start, at the end and on both sides of 32-byte boundaries.
    for (qsizetype at : {0, 7, 31, 32, 63, 99}) {
        QByteArray changed = base;
        changed[at] = 'b';
        others.append(changed);
    }
    // The two texts hold the same 8-byte runs with their places exchanged, 32 bytes apart, so a
    // digest that ignored the order of such stretches would confuse them.
    QByteArray swapped = base;
    swapped.replace(0, 8, "bbbbbbbb");
    swapped.replace(32, 8, "cccccccc");
    QByteArray swappedBack = base;
    swappedBack.replace(0, 8, "cccccccc");
    swappedBack.replace(32, 8, "bbbbbbbb");
    others << swapped << swappedBack;
    // Inserting fails on a value already in the set, so each digest is compared with all the
    // earlier ones.
    for (const QByteArray &other : others)
        EXPECT_TRUE(digests.insert(digestOf(other, 13)).second) << other.toStdString();
}

} // namespace ZTContentDigestTestFile
} // namespace
