#pragma once

#include <QList>

class ZTPreferencePaneViewController;

// A group of panes in the preferences window's toolbar; groups are kept apart
// by a separator.
class ZTPreferencePanesSection {
public:
    ZTPreferencePanesSection() = default;
    explicit ZTPreferencePanesSection(QList<ZTPreferencePaneViewController *> panes);

    const QList<ZTPreferencePaneViewController *> &panes() const { return m_panes; }

private:
    QList<ZTPreferencePaneViewController *> m_panes;
};
