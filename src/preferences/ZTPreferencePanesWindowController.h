#pragma once

#include "ZTPreferencePanesSection.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QActionGroup;
class QStackedWidget;
class QToolBar;
class ZTPreferencePaneViewController;

// The preferences window: a toolbar of panes, grouped in sections, over the
// selected pane. The pane in view shows the stored values each time it comes
// into view and stores them when the user switches away, closes the window or
// quits the program. Main thread only.
class ZTPreferencePanesWindowController : public QDialog {
    Q_OBJECT

public:
    explicit ZTPreferencePanesWindowController(QWidget *parent = nullptr);
    ~ZTPreferencePanesWindowController() override;

    // The window of the program, made on first use.
    static ZTPreferencePanesWindowController &sharedController();

    // Replaces the panes; the window takes them over. The first pane is selected.
    void setPreferencePaneSections(const QList<ZTPreferencePanesSection> &sections);
    QList<ZTPreferencePaneViewController *> panes() const;

    ZTPreferencePaneViewController *selectedPane() const { return m_selectedPane; }
    // Stores the pane in view, if the window shows, then brings the other in.
    void selectPane(ZTPreferencePaneViewController *pane);

    // Shows the window in front, the selected pane loaded.
    void showWindow();

    QToolBar *toolbar() const { return m_toolbar; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void saveSelectedPane();
    void tellValuesNotKept(ZTPreferencePaneViewController &pane);

    QToolBar *m_toolbar;
    QStackedWidget *m_stack;
    QActionGroup *m_paneActions;
    QList<ZTPreferencePanesSection> m_sections;
    QPointer<ZTPreferencePaneViewController> m_selectedPane;
};
