#pragma once

#include <QCoreApplication>
#include <QPointer>

// The one instance of a window or controller, made on first use and deleted
// while the application object still stands, before the widget machinery goes.
// A class with a private constructor names this function its friend.
template<typename T> T &ZTApplicationSingleton()
{
    static QPointer<T> instance;
    if (!instance) {
        instance = new T;
        qAddPostRoutine([] { delete instance.data(); });
    }
    return *instance;
}
