/*
 * Stacks setup forms top to bottom with a gap between neighbours: heights 100 and 50 give tops 0
 * and 110, total 160.
 */
#include "ZTSetupView.h"

ZTSetupView::ZTSetupView(QList<Form> forms)
    : m_forms(std::move(forms))
{
}

ZTSetupView::Layout ZTSetupView::layout(const QList<double> &heights)
{
    Layout result;
    for (const double height : heights) {
        if (!result.tops.isEmpty())
            result.height += gap;
        result.tops.append(result.height);
        result.height += height;
    }
    return result;
}
