#pragma once

#include "core/ZTProjectSearchIndex.h"
#include "ui_elements/ZTCharacterAdvances.h"

#include <QFont>
#include <QHash>

#include <vector>

// The width of the widest hit of the quick search: its name in the bold small
// system font or its path in the regular one, whichever is wider, each as the
// list shows it (ZTString::elided names). A first
// letter typed finds tens of thousands of hits, and measuring each one's texts
// stalls the keystroke for half a second; so the hits are ranked by the sum of
// their characters' advances, a table look-up a character, and only the widest
// few are measured. Kerning and shaping move a width by a pixel or two: hits
// closer than that may swap, which the list's margin covers.
class ZTSearchResultWidth {
public:
    ZTSearchResultWidth(const QFont &nameFont, const QFont &pathFont);

    // The widest hit's measured width; 0 without hits.
    qreal widest(const std::vector<const ZTProjectSearchIndex::Entry *> &hits);

    // How many hits are measured in full at most.
    static constexpr size_t measuredHits = 16;
    // How many measures are kept.
    static constexpr qsizetype maximumMeasured = 256;

private:
    ZTCharacterAdvances m_name;
    ZTCharacterAdvances m_path;
    // Measured widths by shown path and shown name length.
    QHash<QString, qreal> m_measured;
};
