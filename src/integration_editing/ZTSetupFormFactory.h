#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The setup forms compiled into the program, by the name the model asks for.
class ZTSetupFormFactory {
public:
    // A new form of that name, or null when the program has none.
    static QWidget *createForm(const QString &name, QWidget *parent = nullptr);
    static bool hasForm(const QString &name);
    static QStringList formNames();
};
