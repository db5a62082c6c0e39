#pragma once

#include <QWidget>

class QListView;
class QPushButton;
class ZTVekProjectListModel;

// The local projects in a list: add, remove, rename in place and reorder by
// dragging a row between two others.
class ZTVekProjectManagementViewController : public QWidget {
    Q_OBJECT

public:
    explicit ZTVekProjectManagementViewController(QWidget *parent = nullptr);

    void reloadData();
    void add();
    // Removes the selected project the way the project menu does: after asking.
    void remove();

    QListView *tableView() const { return m_tableView; }
    ZTVekProjectListModel *model() const { return m_model; }

private:
    QListView *m_tableView = nullptr;
    ZTVekProjectListModel *m_model = nullptr;
};
