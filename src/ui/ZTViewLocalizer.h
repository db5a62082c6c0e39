#pragma once

class QWidget;

// Translates the texts of a form loaded from its interface file (labels, button
// titles, placeholders, tool tips, window titles, items and actions) through the
// localization center, once, right after loading. The form's texts are the
// English keys.
class ZTViewLocalizer {
public:
    static void localizeView(QWidget *view);
    static void localizeWindow(QWidget *window) { localizeView(window); }
};
