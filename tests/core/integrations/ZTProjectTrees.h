#pragma once

#include "core/integrations/helper/ZTIntegrationProject.h"

#include <QList>
#include <QString>

// Project trees written as text, for tables of trees:
//     "1:Alpha@30(11:Design, 12:Build@5), 2:Beta"
// is two projects: Alpha (identifier 1, 30 s) with the subprojects Design and
// Build, and Beta. Subprojects are added with addSubproject().
QList<ZTIntegrationProjectPtr> ZTParseProjectTree(const QString &text);
// The same notation; the time only when it is not 0.
QString ZTProjectTreeText(const QList<ZTIntegrationProjectPtr> &projects);
// The first node of the name, depth first.
ZTIntegrationProjectPtr ZTFindProject(
    const QList<ZTIntegrationProjectPtr> &projects, const QString &name);
