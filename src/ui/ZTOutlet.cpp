/*
 * Stops the program with a message naming form, control type and control.
 */
#include "ZTOutlet.h"

void ZTOutlet::missing(const QWidget &form, const QString &name, const char *type)
{
    ZT_FATAL_ERROR(QStringLiteral("The form %1 has no %2 named \"%3\"")
                       .arg(form.objectName(), QString::fromLatin1(type), name));
}
