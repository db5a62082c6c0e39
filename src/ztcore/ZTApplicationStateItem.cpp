/*
 * Builds a report item, moving the name and value strings into its members.
 */
#include "ZTApplicationStateItem.h"

ZTApplicationStateItem::ZTApplicationStateItem(
    QString name, QString value, bool requiresAdditionalTrailingNewLine)
    : m_name(std::move(name))
    , m_value(std::move(value))
    , m_requiresAdditionalTrailingNewLine(requiresAdditionalTrailingNewLine)
{
}
