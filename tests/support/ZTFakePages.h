#pragma once

#include "ZTFakeRequest.h"

#include <QString>

#include <optional>

// How a fake service reads the paging parameters of a list request, as the real one
// does: the window of the list that the request asks for, by page number or by offset,
// with a size the request may set within the service's maximum. A service that ignores
// the position answers every request with the first window, so the pager must stop by
// itself.
//
//     ZTFakePages pages = ZTFakePages::byNumber("page", "per_page", 25);
//     const auto window = pages.window(request);
//     if (!window)
//         return ZTFakeResponse::json(R"({"error":"bad paging"})", 400);
//     for (const Project &project : window->of(projects)) ...
class ZTFakePages {
public:
    struct Window {
        qsizetype offset = 0;
        qsizetype size = 0;

        // The items of the window; fewer (or none) at the end of the list.
        template<typename List> List of(const List &items) const { return items.mid(offset, size); }
    };

    // Pages counted from firstPage; a lower number reads as the first page.
    static ZTFakePages byNumber(const QString &pageParameter, const QString &sizeParameter,
        int defaultSize, int firstPage = 1);
    // Items skipped from the start of the list.
    static ZTFakePages byOffset(
        const QString &offsetParameter, const QString &sizeParameter, int defaultSize);

    // The most items a page holds, whatever the request asks for; none by default.
    void setMaximumSize(std::optional<int> size) { m_maximumSize = size; }
    // Every request gets the first window.
    void setIgnoresPosition(bool ignores) { m_ignoresPosition = ignores; }

    // Nothing when a parameter is no whole number, an offset is negative or a size is
    // below one: the real service refuses such a request.
    std::optional<Window> window(const ZTFakeRequest &request) const;

private:
    enum class Step { number, offset };
    ZTFakePages(Step step, QString positionParameter, QString sizeParameter, int defaultSize,
        int firstPage);

    Step m_step;
    QString m_positionParameter;
    QString m_sizeParameter;
    int m_defaultSize;
    int m_firstPage;
    std::optional<int> m_maximumSize;
    bool m_ignoresPosition = false;
};
