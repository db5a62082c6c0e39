#pragma once

#include "ZTPageWindow.h"

// What changed in this version: shown once after an update and from the
// menus, run modally.
class ZTWhatsNewWindowController : public ZTPageWindow {
    Q_OBJECT

public:
    explicit ZTWhatsNewWindowController(QWidget *parent = nullptr);

    static inline const QUrl page = QUrl(QStringLiteral("qrc:/pages/release-notes.html"));
    // The full release notes on the web.
    static inline const QUrl releaseNotesAddress =
        QUrl(QStringLiteral("https://www.quorvane.com/vek/release-notes/"));

    // Opens the full release notes in the browser; the window stays open.
    void openReleaseNotes();
};
