#pragma once

#include "core/integrations/ZTSetupView.h"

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

    // The form the setup view asks for: the drawn one of that name, else one built
    // from the settings it carries; null when there is neither.
    static QWidget *createForm(const ZTSetupView::Form &form, QWidget *parent = nullptr);
    static bool hasForm(const ZTSetupView::Form &form);
    // A form of the settings' controls, top to bottom in their order: a checkbox,
    // or a caption beside a pop-up or a field (above it where the control would
    // have too little room). Each control is named by its key.
    static QWidget *createSettingsForm(
        const QString &name, const ZTIntegrationSettings &settings, QWidget *parent = nullptr);
    // The property that marks a field holding a number.
    static const char *const numberFieldProperty;
};
