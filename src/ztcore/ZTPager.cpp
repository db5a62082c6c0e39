/*
 * Asks the callback for one page after another and tests each for the end of the walk in a fixed
 * order: failed, empty, nothing new, total reached or short page, page cap. Only then is the next
 * page fetched, at a position moved on by one page or by the items received. The state of a walk
 * is local to run(), so each call starts again at the first position.
 */
#include "ZTPager.h"

#include "ZTLog.h"

#include <QSet>

ZTPager::ZTPager(Step step, qsizetype pageSize)
    : m_step(step)
    , m_pageSize(pageSize)
    , m_firstPosition(step == Step::pageNumber ? 1 : 0)
{
}

ZTPager::Result ZTPager::run(const Fetch &fetch) const
{
    QSet<QString> seen;
    qint64 position = m_firstPosition;
    qint64 itemsSoFar = 0;
    Result result;
    for (;;) {
        ++result.pageCount;
        const std::optional<Page> page = fetch(position);
        if (!page) {
            result.stop = Stop::failed;
            return result;
        }
        if (page->itemCount <= 0) {
            result.stop = Stop::emptyPage;
            return result;
        }
        // The loop goes on after the first new id, because later pages are compared with all ids
        // seen. A page with items but no ids counts as bringing nothing new.
        bool brought = false;
        for (const QString &identifier : page->identifiers) {
            if (!seen.contains(identifier)) {
                seen.insert(identifier);
                brought = true;
            }
        }
        if (!brought) {
            result.stop = Stop::nothingNew;
            return result;
        }

        itemsSoFar += page->itemCount;
        const qint64 pageNumber = position;
        // An offset moves by the items received, not by the size asked for: 50 items on a page of
        // 100 lead from 0 to 50, so none are skipped.
        position = m_step == Step::pageNumber ? position + 1 : position + page->itemCount;
        const bool numbered = m_step == Step::pageNumber;
        if (page->totalItemCount || (numbered && page->lastPageNumber)) {
            // An offset already counts from the start of the listing, while page numbers need the
            // sum of items: with a total of 120, pages of 50, 50 and 20 end the walk at the third.
            const bool allItems =
                page->totalItemCount && (numbered ? itemsSoFar : position) >= *page->totalItemCount;
            const bool lastPage =
                numbered && page->lastPageNumber && pageNumber >= *page->lastPageNumber;
            if (allItems || lastPage) {
                result.stop = Stop::totalReached;
                return result;
            }
        } else if (page->itemCount < m_pageSize) {
            result.stop = Stop::shortPage;
            return result;
        }

        // Tested last, so a listing that ends exactly on the last allowed page is not reported as
        // cut off.
        if (result.pageCount >= m_maximumPageCount) {
            ZT_LOG_WARNING(QStringLiteral("Stopped paging after %1 pages; the listing may be "
                                          "longer.")
                               .arg(result.pageCount));
            result.stop = Stop::pageCap;
            return result;
        }
    }
}
