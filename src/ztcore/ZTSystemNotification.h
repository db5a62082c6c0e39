#pragma once

#include <QString>

// A transient on-screen message that needs no answer ("Posted successfully").
class ZTSystemNotification {
public:
    explicit ZTSystemNotification(QString confirmationMessage);

    const QString &confirmationMessage() const { return m_confirmationMessage; }

private:
    QString m_confirmationMessage;
};
