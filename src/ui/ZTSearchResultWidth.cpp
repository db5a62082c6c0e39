#include "ZTSearchResultWidth.h"

#include "core/integrations/helper/ZTIntegrationProject.h"
#include "ztcore/ZTSequence.h"

#include <algorithm>
#include <utility>

ZTSearchResultWidth::ZTSearchResultWidth(const QFont &nameFont, const QFont &pathFont)
    : m_name(nameFont)
    , m_path(pathFont)
{
}

qreal ZTSearchResultWidth::widest(const std::vector<const ZTProjectSearchIndex::Entry *> &hits)
{
    using Candidate = std::pair<qreal, const ZTProjectSearchIndex::Entry *>;
    // The widest few so far, the narrowest of them on top: a heap of a few
    // entries, not a ranking of every hit.
    std::vector<Candidate> widest;
    widest.reserve(measuredHits);
    const auto wider = [](const Candidate &a, const Candidate &b) { return a.first > b.first; };
    // Siblings lie side by side and share their parent's path: its advances
    // are summed once for all of them, and the sum goes on over each name as
    // it would over the whole path.
    const ZTProjectSearchIndex::Node *parent = nullptr;
    qreal parentWidth = 0;
    for (const ZTProjectSearchIndex::Entry *hit : hits) {
        if (hit->estimatedWidth < 0) {
            if (hit->parent != parent) {
                parent = hit->parent;
                parentWidth = m_path.sum(parent->shownPath);
            }
            const QString name = ZTIntegrationProject::shownName(hit->name);
            hit->estimatedWidth = float(qMax(m_name.sum(name), m_path.sum(name, parentWidth)));
        }
        if (widest.size() < measuredHits) {
            widest.emplace_back(hit->estimatedWidth, hit);
            std::push_heap(widest.begin(), widest.end(), wider);
        } else if (hit->estimatedWidth > widest.front().first) {
            std::pop_heap(widest.begin(), widest.end(), wider);
            widest.back() = {hit->estimatedWidth, hit};
            std::push_heap(widest.begin(), widest.end(), wider);
        }
    }
    const auto measured = ZTSequence::findMaxValue(widest, [&](const Candidate &candidate) {
        const ZTProjectSearchIndex::Entry *hit = candidate.second;
        const QString name = ZTIntegrationProject::shownName(hit->name);
        const QString path = hit->shownPath();
        // Measured once a text: the widest few are mostly the same at every keystroke.
        const QString key = path + QChar(0) + QString::number(name.size());
        auto width = m_measured.constFind(key);
        if (width == m_measured.cend()) {
            if (m_measured.size() >= maximumMeasured)
                m_measured.clear();
            width = m_measured.insert(key, qMax(m_name.measure(name), m_path.measure(path)));
        }
        return *width;
    });
    return measured.value_or(0);
}
