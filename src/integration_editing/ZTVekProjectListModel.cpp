/*
 * Presents the projects of the one shared integration as an editable, reorderable list without
 * keeping a copy: rowCount, data and setData each ask for the current projects on every call.
 * Edits arrive through setData and drags through mimeData and dropMimeData, and both end in
 * announceChange, which saves and then notifies. Changes made elsewhere reach the views only once
 * reload is called.
 */
#include "ZTVekProjectListModel.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTVekIntegration.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

namespace {

void showNameProblem(const QString &message)
{
    ZTAlert alert;
    alert.setMessageText(message);
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

} // namespace

ZTVekProjectListModel::ZTVekProjectListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

std::shared_ptr<ZTVekIntegration> ZTVekProjectListModel::integration()
{
    return ZTVekIntegration::sharedIntegration();
}

// Nothing stands between begin and end because there is no cached list to refill. The reset alone
// makes attached views ask for rowCount and data again, and it invalidates their current index and
// selection.
void ZTVekProjectListModel::reload()
{
    beginResetModel();
    endResetModel();
}

int ZTVekProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(integration()->availableProjects().size());
}

// The edit role returns the same name as the display role, so an in-place editor opens with the
// present name instead of an empty field.
QVariant ZTVekProjectListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const auto projects = integration()->availableProjects();
    if (!index.isValid() || index.row() >= projects.size())
        return {};
    return projects.at(index.row())->name();
}

// An unchanged name counts as success but neither saves nor notifies. Every refusal returns false
// before the project is touched, so the old name stays.
bool ZTVekProjectListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || value.typeId() != QMetaType::QString)
        return false;
    const auto projects = integration()->availableProjects();
    if (!index.isValid() || index.row() >= projects.size())
        return false;
    const QString name = value.toString();
    const auto &project = projects.at(index.row());
    if (project->name() == name)
        return true;
    // Recent projects are found again by name, so names stay unique.
    if (name.trimmed().isEmpty()) {
        showNameProblem(ZTLocalized(QStringLiteral("The project name cannot be empty.")));
        return false;
    }
    // The project itself is left out, and the comparison is exact: "Work" and "work" count as
    // different names.
    const bool taken = std::any_of(projects.begin(), projects.end(),
        [&](const auto &other) { return other != project && other->name() == name; });
    if (taken) {
        showNameProblem(ZTLocalized(QStringLiteral("A project with this name already exists.")));
        return false;
    }
    // Only the assignment runs under the integration's lock; saving and notifying are called
    // outside it.
    integration()->lock().perform([&] { project->setName(name); });
    announceChange();
    emit dataChanged(index, index);
    return true;
}

// Rows lack the drop flag and only the invalid root index has it, so a view offers the gaps
// between rows as targets, not the rows themselves.
Qt::ItemFlags ZTVekProjectListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList ZTVekProjectListModel::mimeTypes() const
{
    return {ZTVekProjectManagementPasteboardDataType};
}

// Writes the row numbers as a QList<int>, the type dropMimeData must read back. The caller takes
// ownership of the returned object.
QMimeData *ZTVekProjectListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << rows;
    auto *data = new QMimeData;
    data->setData(ZTVekProjectManagementPasteboardDataType, encoded);
    return data;
}

Qt::DropActions ZTVekProjectListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool ZTVekProjectListModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &parent) const
{
    // Between rows only: a project never lands inside another.
    return data && data->hasFormat(ZTVekProjectManagementPasteboardDataType) && !parent.isValid();
}

bool ZTVekProjectListModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    QDataStream stream(data->data(ZTVekProjectManagementPasteboardDataType));
    QList<int> rows;
    stream >> rows;
    if (stream.status() != QDataStream::Ok || rows.isEmpty())
        return false;
    // A row of -1 means the drop hit the empty area, which counts as the end: with three projects,
    // dragging the first there gives from 0 and to 3. That is why to may equal count while from
    // may not.
    const int count = rowCount();
    const int from = *std::min_element(rows.begin(), rows.end());
    const int to = row < 0 ? count : row;
    // The drag data may come from anywhere: every index is checked.
    if (from < 0 || from >= count || to > count)
        return false;
    // The whole move happens here. removeRows is not overridden, so a view that clears the dragged
    // rows after a move action removes nothing.
    beginResetModel();
    integration()->moveProjectAtIndex(from, to);
    endResetModel();
    announceChange();
    return true;
}

void ZTVekProjectListModel::announceChange()
{
    const auto local = integration();
    local->save();
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationAvailableProjectsDidChangeNotification, local);
}
