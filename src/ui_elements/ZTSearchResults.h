#pragma once

#include <QList>

#include <any>
#include <functional>
#include <memory>

// The results of a search: objects of the delegate's own kind, handed back to
// it. Either a list of them, or a count and a maker that makes the result of a
// row when it is asked for: tens of thousands of hits are then handed over
// without an object each, and the field asks only for the rows it shows or
// hands back. What the maker holds lives as long as any copy of the results.
class ZTSearchResults {
public:
    using Maker = std::function<std::any(qsizetype row)>;

    ZTSearchResults() = default;
    ZTSearchResults(qsizetype count, Maker maker);

    void append(std::any result);
    void clear();

    qsizetype size() const { return m_maker ? m_count : m_list.size(); }
    bool isEmpty() const { return size() == 0; }
    std::any at(qsizetype row) const;
    std::any first() const { return at(0); }

private:
    QList<std::any> m_list;
    qsizetype m_count = 0;
    std::shared_ptr<const Maker> m_maker;
};
