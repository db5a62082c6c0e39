#pragma once

#include "ZTPageWindow.h"

// What changed in this version: shown once after an update and from the
// menus, run modally.
class ZTWhatsNewWindowController : public ZTPageWindow {
    Q_OBJECT

public:
    explicit ZTWhatsNewWindowController(QWidget *parent = nullptr);

    static inline const QUrl page = QUrl(QStringLiteral("qrc:/pages/release-notes.html"));
};
