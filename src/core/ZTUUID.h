#pragma once

#include <QString>
#include <QUuid>

// A new random identifier in the standard upper-case form
// ("6F9619FF-8B86-D011-B42D-00C04FC964FF").
inline QString ZTNewUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
