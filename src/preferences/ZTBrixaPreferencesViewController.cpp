/*
 * Shows and edits the price per hour that goes with tracked time, and reports with a coloured
 * light whether Brixa can take it. The constructor lays the widgets out in their not-found state;
 * loadPreferences then fills in the stored price and asks the integration for the status, and
 * savePreferences writes the price back under the same preference key. The store button stands
 * apart from this cycle: it opens a web address and touches no setting.
 */
#include "ZTBrixaPreferencesViewController.h"

#include "ZTNumberTextField.h"
#include "ZTPreferencePaneIcon.h"
#include "core/ZTBrixaIntegration.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The status light: a filled circle.
QPixmap statusLight(const QColor &color)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap holds undefined pixels, so it has to be cleared before the circle is drawn or
    // its corners would show rubbish.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color.darker(130));
    painter.setBrush(color);
    // The circle sits centred in the 16-pixel square: 2.5 + 11 + 2.5 = 16.
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pixmap;
}

} // namespace

// The integration is kept as a reference, so one that is passed in must outlive the pane. A null
// pointer selects the shared one.
ZTBrixaPreferencesViewController::ZTBrixaPreferencesViewController(
    ZTBrixaIntegration *integration, QWidget *parent)
    : ZTPreferencePaneViewController(QStringLiteral("ZTBrixaPreferencesViewController"), parent)
    , m_integration(integration ? *integration : ZTBrixaIntegration::sharedIntegration())
    , m_brixaHourRateTextField(new ZTNumberTextField(
          &isAcceptedHourPrice, ZTLocalized(QStringLiteral("Enter a price of 0 or more.")), this))
    , m_brixaInstalledImageView(new QLabel(this))
    , m_brixaInstalledLabel(new QLabel(this))
{
    // The same 0.0 that loadPreferences falls back to when no price is stored.
    m_brixaHourRateTextField->setEmptyValue(0.0);
    m_brixaHourRateTextField->setObjectName(QStringLiteral("brixaHourRateTextField"));
    m_brixaHourRateTextField->hintLabel()->setObjectName(QStringLiteral("brixaHourRateHint"));
    m_brixaInstalledImageView->setObjectName(QStringLiteral("brixaInstalledImageView"));
    m_brixaInstalledLabel->setObjectName(QStringLiteral("brixaInstalledLabel"));
    // What shows until Brixa is found.
    m_brixaInstalledImageView->setPixmap(statusLight(QColor(0xc0, 0xc0, 0xc0)));
    m_brixaInstalledLabel->setText(ZTLocalized(QStringLiteral("Not installed")));

    auto *fields = new QFormLayout;
    fields->addRow(ZTLocalized(QStringLiteral("Hour price:")), m_brixaHourRateTextField);
    // The empty row label puts the hint in the field column, directly under the price it comments
    // on.
    fields->addRow(QString(), m_brixaHourRateTextField->hintLabel());

    auto *storeButton =
        new QPushButton(ZTLocalized(QStringLiteral("Show Brixa on %@"), {brixaStoreName()}), this);
    storeButton->setObjectName(QStringLiteral("brixaStoreButton"));
    connect(storeButton, &QPushButton::clicked, this, [this] { showBrixaOnAppStore(); });

    auto *status = new QHBoxLayout;
    status->addWidget(m_brixaInstalledImageView);
    // The stretch gives the text all spare width, which keeps the light next to it.
    status->addWidget(m_brixaInstalledLabel, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *intro = new QLabel(
        ZTLocalized(QStringLiteral("Vek hands the tracked time to Brixa at this price per hour.")),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // The nested layouts were created without a parent; adding them here makes this layout their
    // owner.
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(status);
    layout->addSpacing(12);
    layout->addWidget(storeButton, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

// Handed to the price field as its check. 0 passes and -0.5 does not; NaN is refused as well,
// because every comparison with it is false.
bool ZTBrixaPreferencesViewController::isAcceptedHourPrice(double price)
{
    return price >= 0;
}

namespace {

// Where Linux users get desktop applications from, named and opened by the pane.
struct BrixaStore {
    QString name;
    QUrl address;
};

// Built on the first call and kept until the process ends, so the two accessors below can return
// references into it.
const BrixaStore &brixaStore()
{
    static const BrixaStore store {
        QStringLiteral("Flathub"), QUrl(QStringLiteral("https://flathub.org/apps/search?q=Brixa"))};
    return store;
}

} // namespace

const QUrl &ZTBrixaPreferencesViewController::brixaStoreAddress()
{
    return brixaStore().address;
}

const QString &ZTBrixaPreferencesViewController::brixaStoreName()
{
    return brixaStore().name;
}

void ZTBrixaPreferencesViewController::showBrixaOnAppStore()
{
    // Whether the desktop could open it changes nothing here.
    QDesktopServices::openUrl(brixaStoreAddress());
}

QIcon ZTBrixaPreferencesViewController::paneIcon() const
{
    return ZTPreferencePaneIcon(
        QStringLiteral("accessories-calculator"), QStringLiteral("B"), QColor(0x2e, 0x9e, 0x5b));
}

QString ZTBrixaPreferencesViewController::paneName() const
{
    return ZTLocalized(QStringLiteral("Brixa Integration"));
}

void ZTBrixaPreferencesViewController::loadPreferences()
{
    m_brixaHourRateTextField->setValue(
        ZTPreferences::shared().real(ZTPreferenceKeys::HourPrice()).value_or(0.0));
    // A Brixa that is gone leaves the status as it was last seen.
    if (!m_integration.isInstalled())
        return;
    // The version is only asked about once Brixa is known to be installed: green means usable,
    // yellow means present but too old.
    if (m_integration.isInstalledVersionIntegrable()) {
        m_brixaInstalledImageView->setPixmap(statusLight(QColor(0x34, 0xc7, 0x59)));
        m_brixaInstalledLabel->setText(ZTLocalized(QStringLiteral("Installed")));
    } else {
        m_brixaInstalledImageView->setPixmap(statusLight(QColor(0xff, 0xcc, 0x00)));
        m_brixaInstalledLabel->setText(
            ZTLocalized(QStringLiteral("Installed, but version 2.2.2+ is required.")));
    }
}

void ZTBrixaPreferencesViewController::savePreferences()
{
    // A typo keeps the stored price.
    const std::optional<double> price = m_brixaHourRateTextField->value();
    // Past this check the optional holds a number, which the lambda below relies on when it
    // dereferences it.
    if (!price)
        return;
    ZTPreferences &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize(
        [&] { preferences.setValue(*price, ZTPreferenceKeys::HourPrice()); });
}
