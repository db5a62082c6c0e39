#pragma once

#include "ZTPreferencePaneViewController.h"
#include "shortcut_recorder/SRRecorderControlDelegate.h"

#include <array>

class SRRecorderControl;
class ZTKeyboardShortcutManager;

// The Keyboard Shortcuts pane: one recorder per global shortcut. Each change
// is stored at once and the hot keys are registered again, so a new shortcut
// works without closing the window.
class ZTKeyboardShortcutsViewController : public ZTPreferencePaneViewController,
                                          public SRRecorderControlDelegate {
    Q_OBJECT

public:
    // Over the shared hot-key manager unless another is given.
    explicit ZTKeyboardShortcutsViewController(
        ZTKeyboardShortcutManager *manager = nullptr, QWidget *parent = nullptr);

    QIcon paneIcon() const override;
    QString paneName() const override;
    void loadPreferences() override;
    void savePreferences() override;

    void shortcutRecorderKeyComboDidChange(
        SRRecorderControl &recorder, const KeyCombo &combo) override;

    // In the order start/stop, quick search, post time, show project, synchronize.
    const std::array<SRRecorderControl *, 5> &recorders() const { return m_recorders; }

private:
    ZTKeyboardShortcutManager &manager() const;

    ZTKeyboardShortcutManager *m_manager;
    std::array<SRRecorderControl *, 5> m_recorders {};
};
