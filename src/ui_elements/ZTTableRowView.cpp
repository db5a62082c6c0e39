/*
 * Holds each cell both in a column list for look-up and in a gapless horizontal layout that places
 * it.
 */
#include "ZTTableRowView.h"

#include <QHBoxLayout>

ZTTableRowView::ZTTableRowView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The first view added becomes column 0, the next column 1.
void ZTTableRowView::addSubview(QWidget *view)
{
    m_columns.append(view);
    layout()->addWidget(view);
}

void ZTTableRowView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
}

QWidget *ZTTableRowView::viewAtColumn(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column) : nullptr;
}
