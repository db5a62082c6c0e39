/*
 * Declares the log entry for a time set by hand, which pairs the new time with the one it replaced
 * and composes its own text.
 */
#pragma once

#include "ZTLogEntry.h"

inline const QString ZTTimeSetLogEntryNewTimeKey = QStringLiteral("QVTimeSetLogEntryNewTime");
inline const QString ZTTimeSetLogEntryOriginalTimeKey =
    QStringLiteral("QVTimeSetLogEntryOriginalTime");
// The same string as ZTResetLogEntryDateKey, under which ZTLogEntry.cpp checks for unreadable
// dates; with another string here, that check would miss these entries.
inline const QString ZTTimeSetLogEntryDateKey = QStringLiteral("QVLogEntryDate");

// The project's time was changed by hand. Its text follows the project's name.
class ZTTimeSetLogEntry : public ZTLogEntry {
public:
    explicit ZTTimeSetLogEntry(const std::shared_ptr<ZTIntegrationProject> &project);
    explicit ZTTimeSetLogEntry(const QVariantMap &dictionary);

    QString storedClassName() const override;
    QDateTime date() const override;
    QString text() const override;
    void setText(const QString &text) override;
    QVariantMap dictionaryRepresentation() const override;

    quint64 newTime() const;
    void setNewTime(quint64 seconds);
    quint64 originalTime() const;
    void setOriginalTime(quint64 seconds);

private:
    // Not guarded by the mutex, as only the constructors set it.
    QDateTime m_date;
    quint64 m_newTime = 0;
    quint64 m_originalTime = 0;
};
