#pragma once

#include <QString>

class ZTIntegrationProject;

// What a service sends for a project's tracked time, the same for every
// service: the text of the project's last run and its hours.
namespace ZTPostedTime {

// The text of the last time log entry (empty without one), every "%@" in it
// replaced by the tracked time as "HH:MM:SS".
QString text(const ZTIntegrationProject &project);

// The tracked seconds in hours.
double hours(const ZTIntegrationProject &project);

// The hours as wire text: at most 15 significant digits with a point, whatever
// the user's locale, and ".0" after a whole number (5400 s is "1.5", 3600 s is
// "1.0").
QString hoursText(const ZTIntegrationProject &project);

} // namespace ZTPostedTime
