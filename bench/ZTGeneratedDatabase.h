#pragma once

#include <QString>
#include <QVariantMap>

// The large accounts database the benchmarks measure: 5 accounts of three
// levels, 50,100 project nodes, every tenth with a run in its log.
namespace ZTGeneratedDatabase {

// Every account is stored as `integrationClass` ("Vek.ZTGenericAddressBasedIntegration"
// for a database the program itself opens) with `extra` merged into its record.
QVariantMap build(const QString &integrationClass, const QVariantMap &extra = {});

int nodeCount();

} // namespace ZTGeneratedDatabase
