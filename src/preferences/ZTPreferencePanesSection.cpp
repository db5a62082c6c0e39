/*
 * Keeps a list of pane pointers without deleting the panes itself.
 */
#include "ZTPreferencePanesSection.h"

ZTPreferencePanesSection::ZTPreferencePanesSection(QList<ZTPreferencePaneViewController *> panes)
    : m_panes(std::move(panes))
{
}
