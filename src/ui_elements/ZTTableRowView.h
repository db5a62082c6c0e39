#pragma once

#include <QWidget>

// One row of a result list: it holds the row's cell views side by side. The
// list draws the selection behind it; the row tells its cells, so they can
// change their colours.
class ZTTableRowView : public QWidget {
    Q_OBJECT

public:
    explicit ZTTableRowView(QWidget *parent = nullptr);

    // Adds a cell view as the next column.
    virtual void addSubview(QWidget *view);
    virtual bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    // The cell view of the column, or null.
    virtual QWidget *viewAtColumn(int column) const;
    int numberOfColumns() const { return int(m_columns.size()); }

private:
    QList<QWidget *> m_columns;
    bool m_selected = false;
};
