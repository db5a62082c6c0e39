#pragma once

#include <QAbstractListModel>

class ZTVekIntegration;

inline const QString ZTVekProjectManagementPasteboardDataType =
    QStringLiteral("kQVVekProjectManagementPasteboardDataType");

// The local projects as a list, read live from the local integration. Renames
// and moves are saved at once and announced, since the recent and current
// projects are found again by name.
class ZTVekProjectListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ZTVekProjectListModel(QObject *parent = nullptr);

    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

private:
    static std::shared_ptr<ZTVekIntegration> integration();
    void announceChange();
};
