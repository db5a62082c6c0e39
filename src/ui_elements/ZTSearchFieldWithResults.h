#pragma once

#include "ZTSearchFieldWithResultsDelegate.h"

#include <QLineEdit>

class QAction;
class QListView;
class ZTBorderlessWindow;

// A search field that lists the results of its delegate in a borderless window
// under itself while the user types. Up and Down move through the results,
// Return chooses the selected one, Escape gives the search up; a click chooses
// the result under the mouse. The keyboard focus stays in the field.
//
// Row views are made only for the rows that scroll into sight, so a query that
// hits every one of many thousand projects stays quick to show.
class ZTSearchFieldWithResults : public QLineEdit {
    Q_OBJECT

public:
    explicit ZTSearchFieldWithResults(QWidget *parent = nullptr);
    ~ZTSearchFieldWithResults() override;

    // Not owned; a delegate that goes first clears itself here.
    ZTSearchFieldWithResultsDelegate *resultsDelegate() const { return m_delegate; }
    void setResultsDelegate(ZTSearchFieldWithResultsDelegate *delegate);

    // The width of the results window; never narrower than the field.
    qreal searchResultsWidth() const { return m_searchResultsWidth; }
    void setSearchResultsWidth(qreal width);

    // Asks the delegate for the results of the current text, as typing does.
    void search();
    const ZTSearchResults &results() const { return m_results; }
    // Shows these results once where nobody sees them and hides them again, so
    // that the first letter typed finds the list, its row views and its first
    // paint made. Nothing while results show or are held.
    void prepareResults(const ZTSearchResults &sample);
    bool isShowingResults() const;

    // The selected row, -1 for none.
    int selectedRow() const;
    void selectRow(int row);
    // Chooses the selected result: the results close and the delegate hears of it.
    void chooseSelectedResult();
    // Gives the search up: the results close, the text goes.
    void cancelSearch();

    QListView *resultsView() const;
    QWidget *resultsWindow() const;
    // Most rows shown at once before the list scrolls.
    static constexpr int maximumVisibleRows = 10;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class ResultsModel;
    class ResultsView;

    void setResults(const ZTSearchResults &results);
    void showResults();
    void hideResults();
    void chooseRow(int row);
    void ensureResultsWindow();
    // Makes the results window and its native window at the event loop's next
    // turn after the field first shows, before a letter can be typed.
    void prepareResultsWindowSoon();
    // Has the keyboard's compose table read at the event loop's next turn,
    // once in the application, while the field has the focus of the active window.
    void preloadKeyCompositionSoon();

    ZTSearchFieldWithResultsDelegate *m_delegate = nullptr;
    qreal m_searchResultsWidth = 0;
    ZTSearchResults m_results;
    quint64 m_queryGeneration = 0;
    ZTBorderlessWindow *m_resultsWindow = nullptr;
    ResultsView *m_resultsView = nullptr;
    ResultsModel *m_model = nullptr;
    bool m_preparingResultsWindow = false;
    QAction *m_clearAction = nullptr;
};
