#pragma once

#include <QString>

// One named value of the application-state report.
class ZTApplicationStateItem {
public:
    ZTApplicationStateItem(
        QString name, QString value, bool requiresAdditionalTrailingNewLine = false);

    const QString &name() const { return m_name; }
    const QString &value() const { return m_value; }
    // Set for values of several lines, so the next item stands apart.
    bool requiresAdditionalTrailingNewLine() const { return m_requiresAdditionalTrailingNewLine; }

    bool operator==(const ZTApplicationStateItem &other) const = default;

private:
    QString m_name;
    QString m_value;
    bool m_requiresAdditionalTrailingNewLine;
};
