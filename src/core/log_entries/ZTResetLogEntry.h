#pragma once

#include "ZTLogEntry.h"

inline const QString ZTResetLogEntryDateKey = QStringLiteral("QVLogEntryDate");

// The project's time was reset. Its text follows the project's current name.
class ZTResetLogEntry : public ZTLogEntry {
public:
    explicit ZTResetLogEntry(const std::shared_ptr<ZTIntegrationProject> &project);
    explicit ZTResetLogEntry(const QVariantMap &dictionary);

    QString storedClassName() const override;
    QDateTime date() const override;
    QString text() const override;
    void setText(const QString &text) override;
    QVariantMap dictionaryRepresentation() const override;

private:
    QDateTime m_date;
};
