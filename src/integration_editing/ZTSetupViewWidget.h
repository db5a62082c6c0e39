#pragma once

#include "core/integrations/ZTIntegration.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QTimer;

// An account's setup view on screen: its forms stacked top to bottom, each
// field bound by its name to the key of the form's owner, so every edit goes
// straight into the account.
class ZTSetupViewWidget : public QWidget {
    Q_OBJECT

public:
    explicit ZTSetupViewWidget(ZTIntegrationPtr integration, QWidget *parent = nullptr);

    ZTIntegrationPtr integration() const { return m_integration; }
    // The forms the account asks for that the program does not have.
    static QStringList missingForms(ZTIntegration &integration);
    // The bound fields by key, for the forms shown.
    QWidget *fieldForKey(const QString &key) const;
    QStringList fieldKeys() const;

    // Reads the account's values into the fields again.
    void reloadValues();
    // The account's values of the bound fields by key, and putting such values
    // back (edits given up).
    QVariantMap values() const;
    void restoreValues(const QVariantMap &values);

private:
    struct Binding {
        QString key;
        ZTSetupView::Owner owner;
        QWidget *field;
    };

    QVariant valueForKey(const Binding &binding) const;
    void setValueForKey(const Binding &binding, const QVariant &value);
    void bindForm(QWidget *form, ZTSetupView::Owner owner);
    void updateAuthorizationState();

    ZTIntegrationPtr m_integration;
    QList<Binding> m_bindings;
    // Each number field's value when the form was last filled.
    QHash<const QWidget *, QVariant> m_loadedNumbers;
    QLabel *m_authorizationState = nullptr;
    QTimer *m_authorizationPoll = nullptr;
};
