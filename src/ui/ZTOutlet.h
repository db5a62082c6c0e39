#pragma once

#include "ztcore/ZTLog.h"

#include <QString>
#include <QWidget>

// The named controls of a loaded form. A form without the control its owner
// uses is a programming error: the program stops and says which one.
class ZTOutlet {
public:
    template<typename T> static T *require(const QWidget &form, const QString &name)
    {
        if (T *outlet = form.findChild<T *>(name))
            return outlet;
        missing(form, name, T::staticMetaObject.className());
    }

    [[noreturn]] static void missing(const QWidget &form, const QString &name, const char *type);
};
