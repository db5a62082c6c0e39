/*
 * Turns the paging parameters of a request into an offset and a size within a list. Both ways of
 * paging share one calculation and differ in the start position and in how the position becomes an
 * offset.
 */
#include "ZTFakePages.h"

#include <algorithm>
#include <limits>

namespace {

// The parameter's whole number, its default when absent, nothing when malformed.
std::optional<qint64> wholeNumber(
    const ZTFakeRequest &request, const QString &parameter, qint64 absent)
{
    const auto text = request.queryValue(parameter);
    if (!text)
        return absent;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

ZTFakePages::ZTFakePages(
    Step step, QString positionParameter, QString sizeParameter, int defaultSize, int firstPage)
    : m_step(step)
    , m_positionParameter(std::move(positionParameter))
    , m_sizeParameter(std::move(sizeParameter))
    , m_defaultSize(defaultSize)
    , m_firstPage(firstPage)
{
}

ZTFakePages ZTFakePages::byNumber(
    const QString &pageParameter, const QString &sizeParameter, int defaultSize, int firstPage)
{
    return ZTFakePages(Step::number, pageParameter, sizeParameter, defaultSize, firstPage);
}

ZTFakePages ZTFakePages::byOffset(
    const QString &offsetParameter, const QString &sizeParameter, int defaultSize)
{
    return ZTFakePages(Step::offset, offsetParameter, sizeParameter, defaultSize, 0);
}

std::optional<ZTFakePages::Window> ZTFakePages::window(const ZTFakeRequest &request) const
{
    auto size = wholeNumber(request, m_sizeParameter, m_defaultSize);
    const qint64 start = m_step == Step::number ? m_firstPage : 0;
    const auto position = wholeNumber(request, m_positionParameter, start);
    // Refused before the cap and before the position is ignored, so a malformed position fails
    // even when the service would not use it.
    if (!size || *size < 1 || !position || (m_step == Step::offset && *position < 0))
        return std::nullopt;
    if (m_maximumSize)
        size = std::min<qint64>(*size, *m_maximumSize);
    // Numbers below the first page are raised to it: with firstPage 1, page 0 reads as page 1.
    const qint64 at = m_ignoresPosition ? start : std::max(*position, start);
    // Page 3 of size 25, counted from 1, starts at (3 - 1) * 25 = 50. The division tests whether
    // that product would exceed the largest qint64 before it is computed; if so, the offset is
    // that maximum.
    constexpr qint64 far = std::numeric_limits<qint64>::max();
    // A page far past the end is an empty window, not an overflow.
    const qint64 offset = m_step == Step::offset ? at
        : at - m_firstPage > far / *size         ? far
                                                 : (at - m_firstPage) * *size;
    return Window {qsizetype(offset), qsizetype(*size)};
}
