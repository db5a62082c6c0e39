/*
 * Keeps search results either as a list or as a count with a maker; while a maker is set, size and
 * access ignore the list.
 */
#include "ZTSearchResults.h"

#include <utility>

ZTSearchResults::ZTSearchResults(qsizetype count, Maker maker)
    : m_count(count)
    , m_maker(std::make_shared<const Maker>(std::move(maker)))
{
}

void ZTSearchResults::append(std::any result)
{
    // Made results become a list before they grow.
    if (m_maker) {
        // The new list is filled before the maker is dropped, as each row still comes from it.
        QList<std::any> list;
        list.reserve(m_count + 1);
        for (qsizetype row = 0; row < m_count; ++row)
            list.append((*m_maker)(row));
        m_list = std::move(list);
        m_maker.reset();
        m_count = 0;
    }
    m_list.append(std::move(result));
}

void ZTSearchResults::clear()
{
    m_list.clear();
    m_maker.reset();
    m_count = 0;
}

std::any ZTSearchResults::at(qsizetype row) const
{
    return m_maker ? (*m_maker)(row) : m_list.at(row);
}
