/*
 * Keeps the message, moved in to spare a second copy.
 */
#include "ZTSystemNotification.h"

ZTSystemNotification::ZTSystemNotification(QString confirmationMessage)
    : m_confirmationMessage(std::move(confirmationMessage))
{
}
