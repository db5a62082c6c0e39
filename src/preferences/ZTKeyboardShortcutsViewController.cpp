/*
 * Fills a preferences page with one shortcut recorder for each row of a fixed table and keeps the
 * two matched by index. Loading gives each recorder the store name of its hot key, reads the entry
 * and then sets the page as delegate. From there on a changed combination comes back through the
 * delegate call, is saved, and makes the manager register its keys again.
 */
#include "ZTKeyboardShortcutsViewController.h"

#include "ZTKeyboardShortcutManager.h"
#include "ZTPreferencePaneIcon.h"
#include "core/ZTLocalized.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRRecorderControl.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using HotKey = ZTKeyboardShortcutManager::HotKey;

// Ties a hot key to the object name of its recorder. A row's index in the table is also its
// recorder's index in m_recorders.
struct Row {
    HotKey hotKey;
    const char *objectName;
};

// The order of the recorders everywhere in the pane.
constexpr std::array<Row, 5> rows {{
    {HotKey::toggleTimer, "shortcutControl"},
    {HotKey::showQuickSearch, "quickSearchShortcutControl"},
    {HotKey::postTime, "postTimeShortcutControl"},
    {HotKey::showCurrentProject, "showProjectShortcutControl"},
    {HotKey::syncNow, "synchronizeNowShortcutControl"},
}};

} // namespace

ZTKeyboardShortcutsViewController::ZTKeyboardShortcutsViewController(
    ZTKeyboardShortcutManager *manager, QWidget *parent)
    : ZTPreferencePaneViewController(QStringLiteral("ZTKeyboardShortcutsViewController"), parent)
    , m_manager(manager)
{
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The class declares m_recorders with five entries, so a sixth row needs that array enlarged
    // too, or the store below would write past its end.
    for (size_t i = 0; i < rows.size(); ++i) {
        auto *recorder = new SRRecorderControl(this);
        recorder->setObjectName(QLatin1String(rows[i].objectName));
        recorder->setMinimumWidth(200);
        m_recorders[i] = recorder;
        // The colon is added after the look-up, so the translated text is keyed by the bare title.
        form->addRow(
            ZTLocalized(ZTKeyboardShortcutManager::title(rows[i].hotKey)) + QLatin1Char(':'),
            recorder);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *intro =
        new QLabel(ZTLocalized(QStringLiteral("These shortcuts work in every application.")), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(8);
    // The form was made without a parent; adding it here hands it over to the page's layout.
    layout->addLayout(form);
    layout->addStretch(1);
}

// A null m_manager stands for the shared manager, which is looked up at each call and not at
// construction.
ZTKeyboardShortcutManager &ZTKeyboardShortcutsViewController::manager() const
{
    return m_manager ? *m_manager : ZTKeyboardShortcutManager::shared();
}

QIcon ZTKeyboardShortcutsViewController::paneIcon() const
{
    return ZTPreferencePaneIcon(QStringLiteral("preferences-desktop-keyboard"),
        QStringLiteral("\u2328"), QColor(0x3b, 0x7d, 0xd8));
}

QString ZTKeyboardShortcutsViewController::paneName() const
{
    return ZTLocalized(QStringLiteral("Keyboard Shortcuts"));
}

void ZTKeyboardShortcutsViewController::loadPreferences()
{
    for (size_t i = 0; i < rows.size(); ++i) {
        SRRecorderControl *recorder = m_recorders[i];
        // The name comes from the manager's own autosaveName(), so that the recorder writes the
        // entry the manager reads. It has to be set before the load that uses it.
        recorder->setAutosaveName(ZTKeyboardShortcutManager::autosaveName(rows[i].hotKey));
        recorder->cell()._loadKeyCombo();
        // Only now: the first load is no change to announce.
        recorder->setDelegate(this);
    }
}

void ZTKeyboardShortcutsViewController::savePreferences()
{
    // A change was already stored and registered when it happened, so this writes the combinations
    // again without calling the manager.
    for (SRRecorderControl *recorder : m_recorders)
        recorder->cell()._saveKeyCombo();
}

void ZTKeyboardShortcutsViewController::shortcutRecorderKeyComboDidChange(
    SRRecorderControl &recorder, const KeyCombo &)
{
    // The stored entry is what the manager reads.
    recorder.cell()._saveKeyCombo();
    manager()._reregisterKeyCombo();
}
