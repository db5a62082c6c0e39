#pragma once

#include "core/integrations/ZTIntegration.h"

#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QTimer;
class ZTDelayedBlock;

// An account's setup view on screen: its forms stacked top to bottom, each
// field bound by its name to the key of the form's owner, so every edit goes
// straight into the account.
class ZTSetupViewWidget : public QWidget {
    Q_OBJECT

public:
    explicit ZTSetupViewWidget(ZTIntegrationPtr integration, QWidget *parent = nullptr);
    ~ZTSetupViewWidget() override;

    // How long after Authorize the form says that no reply has come back, in seconds.
    static constexpr double replyWaitSeconds = 90;
    // What an OAuth2 form says of the account: its state, and a notice under it
    // (empty for none) once the reply to a started authorization is overdue.
    struct AuthorizationStatus {
        QString state;
        QString notice;
    };
    static AuthorizationStatus authorizationStatus(
        bool authorized, const std::optional<QString> &awaitedScheme, bool replyOverdue);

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
    // Shows the first number field that refuses its text, focused and saying
    // why; false when every number field reads as its value.
    bool focusRefusedNumberField();
    // The texts of the number fields that refuse theirs, in the form's order.
    QStringList refusedNumberTexts() const;

signals:
    // The forms took another height (a notice came or went).
    void layoutChanged();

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
    void layOutForms();

    ZTIntegrationPtr m_integration;
    QList<QWidget *> m_forms;
    QList<Binding> m_bindings;
    // Each number field's value when the form was last filled.
    QHash<const QWidget *, QVariant> m_loadedNumbers;
    QLabel *m_authorizationState = nullptr;
    QLabel *m_authorizationNotice = nullptr;
    QTimer *m_authorizationPoll = nullptr;
    std::unique_ptr<ZTDelayedBlock> m_replyWait;
    bool m_replyOverdue = false;
};
