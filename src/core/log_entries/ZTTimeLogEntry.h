#pragma once

#include "ZTLogEntry.h"

#include <optional>

inline const QString ZTLogEntryStartDateKey = QStringLiteral("QVLogEntryStartDate");
inline const QString ZTLogEntryStopDateKey = QStringLiteral("QVLogEntryStopDate");

// One run of the timer: open while it has no stop date.
class ZTTimeLogEntry : public ZTLogEntry {
public:
    explicit ZTTimeLogEntry(const std::shared_ptr<ZTIntegrationProject> &project);
    explicit ZTTimeLogEntry(const QVariantMap &dictionary);

    QString storedClassName() const override;
    QDateTime date() const override;

    QDateTime startDate() const;
    void setStartDate(const QDateTime &date);
    std::optional<QDateTime> stopDate() const;
    void setStopDate(const std::optional<QDateTime> &date);

    QVariantMap dictionaryRepresentation() const override;
    QString entryDescription(bool omitText) const override;
    QString description() const;

private:
    QDateTime m_startDate;
    std::optional<QDateTime> m_stopDate;
};
