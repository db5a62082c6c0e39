#pragma once

#include "ui_elements/ZTSearchFieldWithResultsDelegate.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QWidget>

#include <memory>
#include <vector>

class ZTIntegrationProject;
class ZTMenuItem;
class ZTPopUpButton;
class ZTSearchFieldWithResults;
class ZTSearchResultWidth;
class ZTVisualEffectView;

// The timer view: the running time, the project quick search, the recent
// projects, the timer actions and the application menu. It loads its form
// "ZTTimerViewController"; every menu is rebuilt from the application core when
// something it shows may have changed, and is owned by the button it is set on.
//
// The quick search lists the leaf projects of every account, then of the local
// projects, whose path holds the query; ">" may stand for the path separator.
class ZTTimerViewController : public QWidget, public ZTSearchFieldWithResultsDelegate {
    Q_OBJECT

public:
    explicit ZTTimerViewController(QWidget *parent = nullptr);
    ~ZTTimerViewController() override;

    // Puts the keyboard focus into the search field when the window is shown.
    void makeSearchFieldFirstResponder();
    // Makes the project the item stands for current.
    void selectProject(const ZTMenuItem &sender);

    // The outlets of the form; a missing one stops the program.
    ZTPopUpButton *actionPopUpButton() const;
    ZTVisualEffectView *backgroundView() const;
    ZTPopUpButton *gearButton() const;
    ZTPopUpButton *recentProjectsPopUpButton() const;
    ZTSearchFieldWithResults *searchField() const;

    // The query with ">" written for the path separator, with or without blanks.
    static QString normalizedQuery(const QString &query);
    // The project a result of the quick search stands for; any other object
    // stops the program. Valid while a copy of the results it came in is kept.
    static std::shared_ptr<ZTIntegrationProject> projectOf(const std::any &result);
    static constexpr qreal resultRowHeight = 32.0;
    static constexpr qreal minimumResultsWidth = 200.0;
    // From this many leaves on, the result list is made and laid out at launch.
    static constexpr size_t preparedResultsLeastLeaves = 1000;

    // ZTSearchFieldWithResultsDelegate
    void searchFieldDidCancelCurrentSearch(
        ZTSearchFieldWithResults &field, const QString &query) override;
    void searchFieldDidChangeQuery(ZTSearchFieldWithResults &field, const QString &query,
        const CompletionHandler &completionHandler) override;
    void searchFieldDidSelectResult(
        ZTSearchFieldWithResults &field, const std::any &result) override;
    QString searchFieldAccessibilityValueFor(
        ZTSearchFieldWithResults &field, const std::any &result) override;
    qreal searchFieldHeightOfRowFor(
        ZTSearchFieldWithResults &field, const std::any &result) override;
    std::optional<qreal> searchFieldHeightOfEveryRow(ZTSearchFieldWithResults &field) override;
    ZTTableRowView *searchFieldRowViewFor(ZTSearchFieldWithResults &field,
        QAbstractItemView &tableView, const std::any &result) override;
    QWidget *searchFieldViewForColumn(ZTSearchFieldWithResults &field, QAbstractItemView &tableView,
        int column, const std::any &result) override;
    bool searchFieldUpdateViewForColumn(ZTSearchFieldWithResults &field, QWidget &view, int column,
        const std::any &result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void viewDidLoad();
    void viewWillAppear();
    void updateActionMenu();
    void updateGearMenu();
    void reloadRecentProjects();
    ZTSearchResultWidth &resultWidth();

    std::vector<ZTNotificationObserver> m_observers;
    // Made at first use, with the fonts the result rows use.
    std::unique_ptr<ZTSearchResultWidth> m_resultWidth;
};
