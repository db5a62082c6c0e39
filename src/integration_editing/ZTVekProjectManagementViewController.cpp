/*
 * Shows the shared integration's projects in a list with add and remove buttons. The two buttons
 * act on the integration directly and then call reloadData, since the model does not notice such
 * changes by itself. Renaming and dragging go through the model instead, which does its own saving
 * and view updates.
 */
#include "ZTVekProjectManagementViewController.h"

#include "ZTVekProjectListModel.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTVekIntegration.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

ZTVekProjectManagementViewController::ZTVekProjectManagementViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZTVekProjectManagementViewController"));
    m_model = new ZTVekProjectListModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The model inserts between rows and never replaces one, so overwrite mode is off and move is
    // the default action.
    m_tableView->setDragDropMode(QAbstractItemView::InternalMove);
    m_tableView->setDefaultDropAction(Qt::MoveAction);
    m_tableView->setDragDropOverwriteMode(false);
    m_tableView->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    auto *addButton = new QPushButton(QStringLiteral("+"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setToolTip(ZTLocalized(QStringLiteral("Add Project")));
    auto *removeButton = new QPushButton(QStringLiteral("\u2212"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(ZTLocalized(QStringLiteral("Remove Project")));
    connect(addButton, &QPushButton::clicked, this, &ZTVekProjectManagementViewController::add);
    connect(
        removeButton, &QPushButton::clicked, this, &ZTVekProjectManagementViewController::remove);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_tableView);
    layout->addLayout(buttons);
    resize(260, 300);
}

// The row number is read before the reload because the reset invalidates the index. With three
// projects and row 2 removed, 2 < 2 fails and nothing is selected; with row 0 removed, the project
// that moves up to row 0 becomes selected.
void ZTVekProjectManagementViewController::reloadData()
{
    // A reset drops the selection; the table keeps its row as far as it still exists.
    const QModelIndex current = m_tableView->currentIndex();
    const bool selected = current.isValid() && m_tableView->selectionModel()->isSelected(current);
    const int row = current.row();
    m_model->reload();
    if (selected && row < m_model->rowCount())
        m_tableView->setCurrentIndex(m_model->index(row));
}

// The selection stays on the row it had, not on the added project.
void ZTVekProjectManagementViewController::add()
{
    ZTVekIntegration::sharedIntegration()->addProjectAction();
    reloadData();
}

// The index must be selected as well as current, because a view can keep a current index with
// nothing selected; then there is no project to remove.
void ZTVekProjectManagementViewController::remove()
{
    const QModelIndex current = m_tableView->currentIndex();
    if (!current.isValid() || !m_tableView->selectionModel()->isSelected(current))
        return;
    // The list is fetched afresh and the row checked against it, since it may have become shorter
    // than what the view last showed.
    const auto local = ZTVekIntegration::sharedIntegration();
    const auto projects = local->availableProjects();
    if (current.row() >= projects.size())
        return;
    // Asks first and stops the timer when it runs on the project.
    local->removeProjectAfterConfirmation(projects.at(current.row()));
    reloadData();
}
