#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStringView>

#include <array>
#include <memory>

// A font's advances, looked up once a character: the width of a text estimated
// by adding them up costs a table look-up a character instead of a layout.
// Kerning and shaping move the real width by a pixel or two; ligatures and
// combining marks make it narrower.
class ZTCharacterAdvances {
public:
    explicit ZTCharacterAdvances(const QFont &font);

    // The advances of the text added to `width`, one character after the
    // other: a sum taken in parts is the sum of the whole.
    qreal sum(QStringView text, qreal width = 0);
    // The text laid out and measured.
    qreal measure(QStringView text) const;
    const QFontMetricsF &metrics() const { return m_metrics; }

private:
    using Page = std::array<qreal, 256>;

    qreal measureCharacter(char32_t character) const;

    QFontMetricsF m_metrics;
    std::array<qreal, 128> m_ascii {};
    // The rest of the Basic Multilingual Plane in pages of 256 characters,
    // each made when one of its characters first comes; negative where not
    // measured yet. A path's arrow then costs no hash look-up.
    std::array<std::unique_ptr<Page>, 256> m_pages;
    QHash<char32_t, qreal> m_others;
};
