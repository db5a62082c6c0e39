#pragma once

#include "ZTPreferencePaneViewController.h"

#include <QUrl>

class QLabel;
class ZTBrixaIntegration;
class ZTNumberTextField;

// The Brixa pane: the hour price handed to Brixa with the time, and whether
// Brixa is installed in a version that takes time entries.
class ZTBrixaPreferencesViewController : public ZTPreferencePaneViewController {
    Q_OBJECT

public:
    // Over the shared hand-off unless another is given.
    explicit ZTBrixaPreferencesViewController(
        ZTBrixaIntegration *integration = nullptr, QWidget *parent = nullptr);

    QIcon paneIcon() const override;
    QString paneName() const override;
    void loadPreferences() override;
    void savePreferences() override;

    // Opens Brixa's page in the App Store through the desktop.
    void showBrixaOnAppStore();

    static bool isAcceptedHourPrice(double price);
    static const QUrl &brixaStoreAddress();
    static const QString &brixaStoreName();

private:
    ZTBrixaIntegration &m_integration;
    ZTNumberTextField *m_brixaHourRateTextField;
    QLabel *m_brixaInstalledImageView;
    QLabel *m_brixaInstalledLabel;
};
