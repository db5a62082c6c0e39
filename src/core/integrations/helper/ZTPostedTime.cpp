/*
 * Derives an entry's title and hours from the project's time as it stands at each call, so a time
 * changed between two calls gives text and hours that disagree.
 */
#include "ZTPostedTime.h"

#include "ZTIntegrationProject.h"

#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTTime.h"

QString ZTPostedTime::text(const ZTIntegrationProject &project)
{
    QString text = project.lastEntryTitle();
    text.replace(QLatin1String("%@"), ZTTime::timeString(double(project.time())));
    return text;
}

double ZTPostedTime::hours(const ZTIntegrationProject &project)
{
    return double(project.time()) / 3600.0;
}

QString ZTPostedTime::hoursText(const ZTIntegrationProject &project)
{
    return ZTPOSIXFormat::doubleDescription(hours(project));
}
