/*
 * Replaces the texts of a widget tree with their translations, using the text a widget shows as
 * the look-up key. localizeView() sends the given widget and then its descendants through
 * localizeOne(), which treats the properties common to all widgets first, then the texts of the
 * particular kind, then the attached actions. Because the key is overwritten by its translation, a
 * second pass would look up text that is already translated.
 */
#include "ZTViewLocalizer.h"

#include "ztcore/ZTLocalizationCenter.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

namespace {

// Empty or blank text comes back unchanged and is never looked up as a key.
QString localized(const QString &text)
{
    if (text.trimmed().isEmpty())
        return text;
    return ZTLocalizationCenter::shared().localizedString(text);
}

void localizeAction(QAction *action)
{
    action->setText(localized(action->text()));
    action->setToolTip(localized(action->toolTip()));
}

void localizeOne(QWidget *widget)
{
    if (!widget->windowTitle().isEmpty())
        widget->setWindowTitle(localized(widget->windowTitle()));
    if (!widget->toolTip().isEmpty())
        widget->setToolTip(localized(widget->toolTip()));
    if (!widget->accessibleName().isEmpty())
        widget->setAccessibleName(localized(widget->accessibleName()));
    // The casts match subclasses too, so push buttons, check boxes and radio buttons all take the
    // QAbstractButton branch.
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(localized(label->text()));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setText(localized(button->text()));
    } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
        field->setPlaceholderText(localized(field->placeholderText()));
    } else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        box->setTitle(localized(box->title()));
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // Only the item texts change; the order, the item data and the current index stay as they
        // were.
        for (int index = 0; index < combo->count(); ++index)
            combo->setItemText(index, localized(combo->itemText(index)));
    } else if (auto *tabs = qobject_cast<QTabWidget *>(widget)) {
        for (int index = 0; index < tabs->count(); ++index)
            tabs->setTabText(index, localized(tabs->tabText(index)));
    }
    for (QAction *action : widget->actions())
        localizeAction(action);
}

} // namespace

void ZTViewLocalizer::localizeView(QWidget *view)
{
    if (!view)
        return;
    localizeOne(view);
    // findChildren() searches the whole depth but leaves out the view itself, hence the separate
    // call before it.
    for (QWidget *child : view->findChildren<QWidget *>())
        localizeOne(child);
}
