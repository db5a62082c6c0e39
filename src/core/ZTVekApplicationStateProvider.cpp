/*
 * Extends the basic state report with two entries, one listing the accounts with their project
 * counts and one for the current project. Accounts appear by stored class name and object address,
 * and the project by its account and time, so no project name is written either.
 */
#include "ZTVekApplicationStateProvider.h"

#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTTime.h"

namespace {

// The class and identity of an account; its name stays out of the report.
QString objectDescription(const ZTIntegration &integration)
{
    return QStringLiteral("<%1: 0x%2>")
        .arg(integration.storedClassName())
        .arg(quintptr(&integration), 0, 16);
}

} // namespace

QList<ZTApplicationStateItem> ZTVekApplicationStateProvider::stateItems() const
{
    QList<ZTApplicationStateItem> items = ZTBasicApplicationStateProvider::stateItems();
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();

    // The shared ZTVekIntegration goes first and the center's accounts follow in their own order,
    // so the list has at least one line.
    QList<ZTIntegrationPtr> integrations {ZTVekIntegration::sharedIntegration()};
    integrations.append(center.integrations());
    QStringList lines;
    for (const auto &integration : integrations)
        lines.append(QLatin1Char('\t') + objectDescription(*integration)
            + QLatin1String(" - project count: ")
            + QString::number(integration->availableProjects().size()));
    items.append(ZTApplicationStateItem(QStringLiteral("Active Integrations"),
        QLatin1Char('\n') + lines.join(QLatin1Char('\n')), true));

    QString current = QStringLiteral("None");
    // Without a current project the entry stays "None". A project may also have lost its account,
    // so the pointer is tested before it is described.
    if (const auto project = center.currentProject()) {
        const auto integration = project->integration();
        current = QLatin1String("Project from ")
            + (integration ? objectDescription(*integration)
                           : ZTDictionary::descriptionWithDefaultValue(std::nullopt))
            + QLatin1String(" - ") + ZTTime::timeString(project->time());
    }
    items.append(ZTApplicationStateItem(QStringLiteral("Current Project"), current));
    return items;
}
