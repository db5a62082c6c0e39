#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Walks a listing that a server hands out in pages, by page number or by the
// offset of a page's first item. The walk ends at a short or empty page, at a
// page that brings no id not seen before (a server that ignores the position
// asked for would otherwise loop for ever), when the total the server tells is
// reached, or at a hard cap on the number of pages. The pager fetches nothing
// itself: a callback gets each page, and an exception it throws passes through.
class ZTPager {
public:
    enum class Step { pageNumber, offset };

    // What one page brought.
    struct Page {
        // The items on the page, those the reader skipped included.
        qsizetype itemCount = 0;
        // The ids of the page's items.
        QStringList identifiers;
        // What the server says of the whole listing, when it says it. While either is
        // known a short page does not end the walk: servers cap pages below the size
        // asked for.
        std::optional<qint64> totalItemCount;
        std::optional<qint64> lastPageNumber;
    };

    enum class Stop { shortPage, emptyPage, nothingNew, totalReached, pageCap, failed };

    struct Result {
        Stop stop = Stop::failed;
        // Pages fetched, a failed one included.
        int pageCount = 0;
        bool succeeded() const { return stop != Stop::failed; }
    };

    // Gets the page at the position (the page number, or the offset of its first item);
    // nothing when the page failed, which fails the whole walk.
    using Fetch = std::function<std::optional<Page>(qint64 position)>;

    static constexpr int defaultMaximumPageCount = 1000;

    // Pages are numbered from 1, offsets count from 0, unless set otherwise.
    ZTPager(Step step, qsizetype pageSize);

    void setFirstPosition(qint64 position) { m_firstPosition = position; }
    void setMaximumPageCount(int count) { m_maximumPageCount = count; }

    Result run(const Fetch &fetch) const;

private:
    Step m_step;
    qsizetype m_pageSize;
    qint64 m_firstPosition;
    int m_maximumPageCount = defaultMaximumPageCount;
};
