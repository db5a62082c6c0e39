#pragma once

#include "ZTSearchResults.h"

#include <QString>

#include <any>
#include <functional>
#include <optional>

class QAbstractItemView;
class QWidget;
class ZTSearchFieldWithResults;
class ZTTableRowView;

// What a search field with results asks of its owner: the results for a query,
// how to show each, and what to do with the chosen one. Called on the main thread.
class ZTSearchFieldWithResultsDelegate {
public:
    using CompletionHandler = std::function<void(const ZTSearchResults &results)>;

    virtual ~ZTSearchFieldWithResultsDelegate() = default;

    // The user gave up the search (Escape) with this query.
    virtual void searchFieldDidCancelCurrentSearch(
        ZTSearchFieldWithResults &field, const QString &query) = 0;
    // The query changed; call the handler once with its results (now or later).
    virtual void searchFieldDidChangeQuery(ZTSearchFieldWithResults &field, const QString &query,
        const CompletionHandler &completionHandler) = 0;
    virtual void searchFieldDidSelectResult(
        ZTSearchFieldWithResults &field, const std::any &result) = 0;
    // What assistive technology reads for the result.
    virtual QString searchFieldAccessibilityValueFor(
        ZTSearchFieldWithResults &field, const std::any &result) = 0;
    virtual qreal searchFieldHeightOfRowFor(
        ZTSearchFieldWithResults &field, const std::any &result) = 0;
    // The one height of every row, when it does not depend on the result: a
    // first letter finds tens of thousands, each asked for its height otherwise.
    virtual std::optional<qreal> searchFieldHeightOfEveryRow(ZTSearchFieldWithResults & /*field*/)
    {
        return std::nullopt;
    }
    // A new row view and a new cell view for a result; the list owns them.
    virtual ZTTableRowView *searchFieldRowViewFor(
        ZTSearchFieldWithResults &field, QAbstractItemView &tableView, const std::any &result) = 0;
    virtual QWidget *searchFieldViewForColumn(ZTSearchFieldWithResults &field,
        QAbstractItemView &tableView, int column, const std::any &result) = 0;
    // Shows another result in a cell view made for an earlier one, when the
    // results change under it; false if it cannot, and a new one is made.
    virtual bool searchFieldUpdateViewForColumn(ZTSearchFieldWithResults & /*field*/,
        QWidget & /*view*/, int /*column*/, const std::any & /*result*/)
    {
        return false;
    }
};
