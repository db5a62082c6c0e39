/*
 * Builds a repeatable account tree in memory as nested variant maps and lists, with names, numbers
 * and dates fixed by position rather than by clock or chance. Nodes are made from the leaves
 * upwards, since each parent stores its finished child list by value. One counter runs through all
 * accounts and decides each node's ID, time and log.
 */
#include "ZTGeneratedDatabase.h"

#include <QDateTime>
#include <QVariantList>

namespace {

constexpr int kAccounts = 5;
constexpr int kTopLevel = 20;
constexpr int kMiddle = 20;
constexpr int kLeaves = 24;

} // namespace

int ZTGeneratedDatabase::nodeCount()
{
    // Per account 20 + 20 * 20 + 20 * 20 * 24 = 10,020 nodes; must follow the loops in build().
    return kAccounts * (kTopLevel + kTopLevel * kMiddle + kTopLevel * kMiddle * kLeaves);
}

QVariantMap ZTGeneratedDatabase::build(const QString &integrationClass, const QVariantMap &extra)
{
    QVariantMap database;
    int counter = 0;
    // Children are numbered before their parent: the first leaves take 1 to 24, their task 25, and
    // the first project 501.
    const auto node = [&](const QString &name, QVariantList children) {
        ++counter;
        QVariantList log;
        if (counter % 10 == 0) {
            log.append(QVariantMap {
                {QStringLiteral("QVLogEntryClass"), QStringLiteral("Vek.ZTTimeLogEntry")},
                {QStringLiteral("QVLogEntryText"), QStringLiteral("Worked on %1").arg(name)},
                {QStringLiteral("QVLogEntryStartDate"),
                    QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)},
                {QStringLiteral("QVLogEntryStopDate"),
                    QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC)}});
        }
        // Time and log are chosen separately: node 7 has only a time, node 10 only a log entry,
        // node 70 both.
        return QVariantMap {{QStringLiteral("QVIntegrationProjectName"), name},
            {QStringLiteral("QVIntegrationProjectID"), QString::number(counter)},
            {QStringLiteral("QVIntegrationProjectTime"), qint64(counter % 7 == 0 ? 600 : 0)},
            {QStringLiteral("QVIntegrationProjectLog"), log},
            {QStringLiteral("QVIntegrationProjectSubprojects"), children}};
    };
    for (int account = 0; account < kAccounts; ++account) {
        QVariantList top;
        for (int t = 0; t < kTopLevel; ++t) {
            QVariantList middle;
            for (int m = 0; m < kMiddle; ++m) {
                QVariantList leaves;
                for (int l = 0; l < kLeaves; ++l)
                    leaves.append(node(QStringLiteral("Issue %1-%2-%3").arg(t).arg(m).arg(l), {}));
                middle.append(node(QStringLiteral("Task %1-%2").arg(t).arg(m), leaves));
            }
            top.append(node(QStringLiteral("Project %1").arg(t), middle));
        }
        const QString uid = QStringLiteral("ACCOUNT-%1").arg(account);
        QVariantMap record {{QStringLiteral("QVIntegrationClass"), integrationClass},
            {QStringLiteral("QVIntegrationUID"), uid},
            {QStringLiteral("QVIntegrationName"), QStringLiteral("Account %1").arg(account)},
            {QStringLiteral("QVIntegrationCachedProjects"), top}};
        // Merged last, so a key in `extra` replaces the same key above; the database key stays
        // `uid`.
        record.insert(extra);
        database.insert(uid, record);
    }
    return database;
}
