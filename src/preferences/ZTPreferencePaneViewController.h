#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

// One page of the preferences window. The window asks the pane to show the
// stored values when it comes into view and to store them when it leaves: on a
// switch to another pane, when the window closes and when the program quits.
class ZTPreferencePaneViewController : public QWidget {
    Q_OBJECT

public:
    explicit ZTPreferencePaneViewController(const QString &nibName, QWidget *parent = nullptr);

    virtual QIcon paneIcon() const = 0;
    // The pane's name in the window's toolbar; by default its form's name.
    virtual QString paneIdentifier() const { return m_nibName; }
    virtual QIcon paneSmallIcon() const { return paneIcon(); }
    virtual QString paneName() const = 0;
    virtual void loadPreferences() = 0;
    virtual void savePreferences() = 0;

    const QString &nibName() const { return m_nibName; }

private:
    QString m_nibName;
};
