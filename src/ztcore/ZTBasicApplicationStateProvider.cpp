/*
 * Makes the application-state report in two steps: one method gathers named facts about the
 * program, the system and its settings, the other turns a list of such items into text. The second
 * uses only the list it is given, so it formats other items just as well.
 */
#include "ZTBasicApplicationStateProvider.h"

#include "ZTLog.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSysInfo>

ZTBasicApplicationStateProvider::~ZTBasicApplicationStateProvider() = default;

QList<ZTApplicationStateItem> ZTBasicApplicationStateProvider::stateItems() const
{
    QString application = QCoreApplication::applicationName();
    // Keeps the first line from starting without a name.
    if (application.isEmpty())
        application = QStringLiteral("Vek");
    return {
        {QStringLiteral("Application"),
            application + QLatin1Char(' ') + QLatin1String(VEK_VERSION)},
        {QStringLiteral("Operating System"),
            QSysInfo::prettyProductName() + QLatin1String(" (") + QSysInfo::kernelType()
                + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')')},
        {QStringLiteral("Qt Version"), QString::fromLatin1(qVersion())},
        {QStringLiteral("Locale"), QLocale::system().name()},
        {QStringLiteral("Debug Log"),
            ZTDebugLog::isEnabled() ? QStringLiteral("on") : QStringLiteral("off")},
    };
}

QString ZTBasicApplicationStateProvider::stateReport() const
{
    return stateReport(stateItems());
}

QString ZTBasicApplicationStateProvider::stateReport(const QList<ZTApplicationStateItem> &items)
{
    QString report;
    for (const ZTApplicationStateItem &item : items) {
        report += item.name() + QLatin1Char(':');
        // A value that starts with a line break gets no space, which would otherwise trail after
        // the colon; "on" gives "Debug Log: on".
        if (!item.value().startsWith(QLatin1Char('\n')))
            report += QLatin1Char(' ');
        report += item.value() + QLatin1Char('\n');
        // The second line break leaves an empty line before the next item.
        if (item.requiresAdditionalTrailingNewLine())
            report += QLatin1Char('\n');
    }
    return report;
}
