#pragma once

#include "core/integrations/ZTIntegrationSetting.h"

#include <QList>
#include <QString>

// An account's setup view as the core knows it: the forms stacked in it, top to
// bottom (the service's basic form, the credential's form, the service's extra
// form). The UI loads each form by name, binds its fields by key to the form's
// owner and places the forms as layout() says. A form that carries settings is
// built from them when the program draws no form of that name.
class ZTSetupView {
public:
    enum class Owner { integration, authentication };
    struct Form {
        QString name;
        Owner owner;
        ZTIntegrationSettings settings = {};
        bool operator==(const Form &) const = default;
    };

    static constexpr double width = 280.0;
    static constexpr double gap = 10.0;

    explicit ZTSetupView(QList<Form> forms);

    const QList<Form> &forms() const { return m_forms; }

    struct Layout {
        double height = 0;
        // The top of each form, counted from the top of the container, in the
        // order of forms().
        QList<double> tops;
    };
    // The container's height and the place of each form, given the forms' heights
    // in the order of forms(): one gap between two neighbouring forms.
    static Layout layout(const QList<double> &heights);

private:
    QList<Form> m_forms;
};

// How the UI shows one field of an integration's form.
struct ZTSetupFieldAttributes {
    bool isHidden = false;
    bool isEditable = true;
    QString placeholder;
};
