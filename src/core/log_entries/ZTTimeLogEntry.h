#pragma once

#include "ZTLogEntry.h"

#include <optional>

inline const QString ZTLogEntryStartDateKey = QStringLiteral("QVLogEntryStartDate");
inline const QString ZTLogEntryStopDateKey = QStringLiteral("QVLogEntryStopDate");
// Stored only when true: a log written before it is read as never posted.
inline const QString ZTLogEntryTextPostedKey = QStringLiteral("ZTLogEntryTextPosted");
// The whole seconds a run added to its project's time. A log written before it
// is read without them, its runs measured by their dates.
inline const QString ZTLogEntryCountedSecondsKey = QStringLiteral("ZTLogEntryCountedSeconds");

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
    // Whether a post sent this run's text (or may have): it then stays as it
    // was booked, and a later post's text goes elsewhere.
    bool isTextPosted() const;
    void setTextPosted(bool posted);
    // The whole seconds the run added to its project's time, as the timer counted
    // them; none for a run stored without them.
    std::optional<quint64> countedSeconds() const;
    void setCountedSeconds(std::optional<quint64> seconds);
    // The seconds the run holds: those counted, else from start to stop; 0 while
    // open or when the stop is earlier.
    quint64 lengthInSeconds() const;

    QVariantMap dictionaryRepresentation() const override;
    QString entryDescription(bool omitText) const override;
    QString description() const;

private:
    QDateTime m_startDate;
    std::optional<QDateTime> m_stopDate;
    bool m_textPosted = false;
    std::optional<quint64> m_countedSeconds;
};
