#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A pane's toolbar icon: the desktop theme's icon of the name, or else a
// symbol on a rounded tile, so all panes show icons of one size and kind
// where the theme has none.
QIcon ZTPreferencePaneIcon(const QString &themeName, const QString &symbol, const QColor &tile);
