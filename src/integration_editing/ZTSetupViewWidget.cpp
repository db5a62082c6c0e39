/*
 * Shows the setup forms of an account and keeps widgets and account in step. The constructor has
 * the factory make each form, binds its widgets to the owner's keys by object name, and stacks the
 * forms. From then on edits go straight into the account through setValueForKey, while
 * reloadValues carries values back to the widgets; both choose between the integration and its
 * authentication object by the binding's owner. Number fields keep their refusal as an action on
 * the field, which the check before saving reads. With OAuth2 a timer polls for the authorization,
 * and a changed notice restacks the forms and emits layoutChanged.
 */
#include "ZTSetupViewWidget.h"

#include "ZTIntegrationSetupLabelTextField.h"
#include "ZTSetupFormFactory.h"
#include "preferences/ZTNumberTextField.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTOAuth2Authentication.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDelayedBlock.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <cmath>
#include <optional>

namespace {

bool isNumberField(const QLineEdit &edit)
{
    return edit.property(ZTSetupFormFactory::numberFieldProperty).toBool();
}

// A number field's text as a number; an empty field stands for 0.
std::optional<double> numberFromText(const QString &text)
{
    // Tested first because an empty text would otherwise go to the parser; a field the user clears
    // stores 0 and shows no refusal.
    if (text.trimmed().isEmpty())
        return 0.0;
    return ZTNumberTextField::numberFromText(text);
}

// The action's object name is the only link to it: refusalSign finds it among the field's own
// children, so no separate record is kept.
const QString kRefusalName = QStringLiteral("numberRefusal");

// The sign on a number field whose text reads as no number.
QAction *refusalSign(const QLineEdit &edit)
{
    return edit.findChild<QAction *>(kRefusalName, Qt::FindDirectChildrenOnly);
}

// Shows the sign, or hides it.
void showRefusal(QLineEdit &edit, bool refused)
{
    QAction *sign = refusalSign(edit);
    // The sign is made at the first refusal and afterwards only shown or hidden, so a field that
    // was never refused has none.
    if (!sign && !refused)
        return;
    if (!sign) {
        const QString message = ZTLocalized(QStringLiteral("Enter a number."));
        sign =
            new QAction(edit.style()->standardIcon(QStyle::SP_MessageBoxWarning), message, &edit);
        sign->setObjectName(kRefusalName);
        sign->setToolTip(message);
        edit.addAction(sign, QLineEdit::TrailingPosition);
    }
    sign->setVisible(refused);
}

QStringList ownerKeys(ZTIntegration &integration, ZTSetupView::Owner owner)
{
    if (owner == ZTSetupView::Owner::integration)
        return integration.boundKeys();
    // An account without an authentication object has no keys here, so its authentication form is
    // shown with nothing bound.
    const auto credential = integration.authentication();
    return credential ? credential->boundKeys() : QStringList();
}

} // namespace

ZTSetupViewWidget::ZTSetupViewWidget(ZTIntegrationPtr integration, QWidget *parent)
    : QWidget(parent)
    , m_integration(std::move(integration))
{
    setObjectName(QStringLiteral("setupView"));
    const auto view = m_integration->setupView();
    for (const ZTSetupView::Form &description : view->forms()) {
        QWidget *form = ZTSetupFormFactory::createForm(description, this);
        // A form the program cannot make is left out without a word; missingForms names such
        // forms.
        if (!form)
            continue;
        bindForm(form, description.owner);
        m_forms.append(form);
    }
    // Only after binding, which hides fields and changes captions and so alters the height the
    // forms ask for.
    layOutForms();
}

ZTSetupViewWidget::~ZTSetupViewWidget() = default;

void ZTSetupViewWidget::layOutForms()
{
    QList<double> heights;
    for (QWidget *form : std::as_const(m_forms)) {
        form->resize(int(ZTSetupView::width), form->sizeHint().height());
        // Laid out now, not at the first show: until then every control keeps
        // a default box too narrow for its caption, which the popover is
        // fitted to and tests measure.
        if (form->layout())
            form->layout()->activate();
        heights.append(form->height());
    }
    // The tops come back in the order of the heights, so index i means the same form in both
    // lists.
    const ZTSetupView::Layout layout = ZTSetupView::layout(heights);
    for (qsizetype i = 0; i < m_forms.size(); ++i)
        m_forms[i]->move(0, int(layout.tops[i]));
    int height = int(layout.height);
    // isHidden() tells whether the notice itself was hidden. isVisible() would also be false while
    // the popover is not on screen yet, and the height would come out too small.
    if (m_authorizationNotice && !m_authorizationNotice->isHidden()) {
        m_authorizationNotice->move(0, height);
        height += m_authorizationNotice->height();
    }
    // The minimum left by the last layout would stop the resize from shrinking, for example once
    // the notice goes away; it is lifted first and set again to the new size.
    setMinimumSize(0, 0);
    resize(int(ZTSetupView::width), height);
    setMinimumSize(size());
}

QStringList ZTSetupViewWidget::missingForms(ZTIntegration &integration)
{
    QStringList missing;
    for (const ZTSetupView::Form &form : integration.setupView()->forms()) {
        if (!ZTSetupFormFactory::hasForm(form))
            missing.append(form.name);
    }
    return missing;
}

QWidget *ZTSetupViewWidget::fieldForKey(const QString &key) const
{
    // Bindings are searched in the order the forms were bound, so the first one with the key is
    // returned. A key whose widget no form contains has no binding and gives null.
    for (const Binding &binding : m_bindings) {
        if (binding.key == key)
            return binding.field;
    }
    return nullptr;
}

QStringList ZTSetupViewWidget::fieldKeys() const
{
    QStringList keys;
    for (const Binding &binding : m_bindings)
        keys.append(binding.key);
    return keys;
}

QVariant ZTSetupViewWidget::valueForKey(const Binding &binding) const
{
    if (binding.owner == ZTSetupView::Owner::integration)
        return m_integration->valueForKey(binding.key);
    // The authentication object is asked for at each access and not kept. Without one the value is
    // an invalid QVariant, and setValueForKey drops the write.
    const auto credential = m_integration->authentication();
    return credential ? credential->valueForKey(binding.key) : QVariant();
}

void ZTSetupViewWidget::setValueForKey(const Binding &binding, const QVariant &value)
{
    if (binding.owner == ZTSetupView::Owner::integration) {
        m_integration->setValueForKey(binding.key, value);
    } else if (const auto credential = m_integration->authentication()) {
        credential->setValueForKey(binding.key, value);
    }
}

void ZTSetupViewWidget::bindForm(QWidget *form, ZTSetupView::Owner owner)
{
    // The owner's keys drive the binding, not the widgets: a widget whose name is no key stays
    // unbound, and a key without a widget is skipped.
    const QStringList keys = ownerKeys(*m_integration, owner);
    for (const QString &key : keys) {
        QWidget *field = form->findChild<QWidget *>(key);
        if (!field)
            continue;
        // The handlers below capture this by value, so they do not depend on where m_bindings
        // keeps its elements as it grows.
        const Binding binding {key, owner, field};
        m_bindings.append(binding);
        const ZTSetupFieldAttributes attributes = owner == ZTSetupView::Owner::integration
            ? m_integration->setupFieldAttributes(key)
            : ZTSetupFieldAttributes();
        field->setHidden(attributes.isHidden);
        if (auto *edit = qobject_cast<QLineEdit *>(field)) {
            edit->setReadOnly(!attributes.isEditable);
            if (!attributes.placeholder.isEmpty())
                edit->setPlaceholderText(attributes.placeholder);
            // textEdited comes only from the user's typing, not from setText, so reloadValues can
            // fill the field without writing back to the account.
            connect(edit, &QLineEdit::textEdited, this, [this, binding, edit](const QString &text) {
                if (!isNumberField(*edit)) {
                    setValueForKey(binding, text);
                    return;
                }
                // Text that reads as no number leaves the account with the
                // value the form was filled with, never that of an earlier
                // keystroke, and says so on the field.
                const std::optional<double> number = numberFromText(text);
                // A field loaded with 5, edited to 12 and then to text that is no number takes the
                // account from 5 to 12 and back to 5. Further refused keystrokes find 5 already
                // there and do not set it again.
                const QVariant value = number ? QVariant(*number) : m_loadedNumbers.value(edit);
                if (number || valueForKey(binding) != value)
                    setValueForKey(binding, value);
                showRefusal(*edit, !number);
            });
        } else if (auto *box = qobject_cast<QCheckBox *>(field)) {
            box->setEnabled(attributes.isEditable);
            connect(box, &QCheckBox::toggled, this,
                [this, binding](bool checked) { setValueForKey(binding, checked); });
        } else if (auto *choice = qobject_cast<QComboBox *>(field)) {
            // A choice of modes: the item's value, or for items without one its
            // index, is the setting's raw value.
            choice->setEnabled(attributes.isEditable);
            connect(choice, &QComboBox::activated, this, [this, binding, choice](int index) {
                const QVariant value = choice->itemData(index);
                // An item without data stores its position: the third item gives 2. reloadValues
                // reverses both cases.
                setValueForKey(binding, value.isValid() ? value : QVariant(qint64(index)));
            });
        }
    }
    if (owner == ZTSetupView::Owner::authentication) {
        if (auto *label = form->findChild<QLabel *>(QStringLiteral("usernameLabel"))) {
            // The integration may have its own word for the user name; when it gives none, the
            // form's caption stays.
            const QString text = m_integration->usernameLabel();
            if (!text.isEmpty())
                label->setText(ZTIntegrationSetupLabelTextField::caption(text));
        }
        if (auto *authorize = form->findChild<QPushButton *>(QStringLiteral("authorize"))) {
            // May be null when the form has no such label; updateAuthorizationState then does
            // nothing.
            m_authorizationState = form->findChild<QLabel *>(QStringLiteral("code"));
            // Below the forms, none of which it belongs to.
            m_authorizationNotice = new QLabel(this);
            m_authorizationNotice->setObjectName(QStringLiteral("authorizationNotice"));
            m_authorizationNotice->setWordWrap(true);
            // Hidden and empty at first, so layOutForms gives it no room until
            // updateAuthorizationState puts words in it.
            m_authorizationNotice->hide();
            connect(authorize, &QPushButton::clicked, this, [this] {
                if (const auto credential = m_integration->OAuth2Authentication())
                    credential->authorize();
                // A reply the desktop never hands over would leave the form silent.
                m_replyOverdue = false;
                // Once the wait ends the flag alone shows nothing: updateAuthorizationState asks
                // whether a reply is still awaited before the notice appears.
                m_replyWait = ZTClock::performDelayedBlock(replyWaitSeconds, ZTQueue::main, [this] {
                    m_replyOverdue = true;
                    updateAuthorizationState();
                });
                // Run at once with the flag lowered, so a notice left from an earlier try
                // disappears on the click.
                updateAuthorizationState();
            });
            // The browser answers later, on its own schedule.
            m_authorizationPoll = new QTimer(this);
            m_authorizationPoll->setInterval(500);
            connect(m_authorizationPoll, &QTimer::timeout, this,
                &ZTSetupViewWidget::updateAuthorizationState);
            // Runs as long as this widget exists, which owns it. A tick that finds the notice
            // unchanged causes no new layout.
            m_authorizationPoll->start();
        }
    }
    // Runs after each form and covers all bindings made so far, so forms bound earlier are filled
    // again with the same values.
    reloadValues();
}

QVariantMap ZTSetupViewWidget::values() const
{
    QVariantMap values;
    for (const Binding &binding : m_bindings)
        values.insert(binding.key, valueForKey(binding));
    return values;
}

void ZTSetupViewWidget::restoreValues(const QVariantMap &values)
{
    // Keys missing from the map keep their value, and equal values are not set again. The fields
    // are refreshed afterwards in one go, which also clears refusals.
    for (const Binding &binding : std::as_const(m_bindings)) {
        const auto value = values.constFind(binding.key);
        if (value != values.constEnd() && valueForKey(binding) != *value)
            setValueForKey(binding, *value);
    }
    reloadValues();
}

bool ZTSetupViewWidget::focusRefusedNumberField()
{
    for (const Binding &binding : std::as_const(m_bindings)) {
        auto *edit = qobject_cast<QLineEdit *>(binding.field);
        const QAction *sign = edit ? refusalSign(*edit) : nullptr;
        // An action's visibility is its own flag, whether or not the field is on screen, so the
        // sign serves as the record of the refusal.
        if (!sign || !sign->isVisible())
            continue;
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        // The sign's own tooltip would wait for the mouse, so the message is shown right under the
        // field. Only the first refused field is handled; true tells the caller not to save.
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), sign->toolTip(), edit);
        return true;
    }
    return false;
}

QStringList ZTSetupViewWidget::refusedNumberTexts() const
{
    // Uses the same test as focusRefusedNumberField but collects the text of each refused field
    // and leaves focus and selection alone.
    QStringList texts;
    for (const Binding &binding : std::as_const(m_bindings)) {
        const auto *edit = qobject_cast<const QLineEdit *>(binding.field);
        const QAction *sign = edit ? refusalSign(*edit) : nullptr;
        if (sign && sign->isVisible())
            texts.append(edit->text());
    }
    return texts;
}

void ZTSetupViewWidget::reloadValues()
{
    for (const Binding &binding : std::as_const(m_bindings)) {
        const QVariant value = valueForKey(binding);
        if (auto *edit = qobject_cast<QLineEdit *>(binding.field)) {
            if (isNumberField(*edit)) {
                // The text the user typed stays while it reads as the value.
                if (numberFromText(edit->text()) != value.toDouble())
                    edit->setText(ZTNumberTextField::textFromNumber(value.toDouble()));
                // This is the value a refused text falls back to. It is renewed at each reload, so
                // after restoreValues it is the restored number, not the one from when the form
                // was made.
                m_loadedNumbers.insert(edit, value);
                showRefusal(*edit, false);
            } else if (edit->text() != value.toString()) {
                edit->setText(value.toString());
            }
        } else if (auto *box = qobject_cast<QCheckBox *>(binding.field)) {
            // setChecked emits toggled when the state changes, and the handler from bindForm would
            // write the value straight back to the account.
            const QSignalBlocker blocker(box);
            box->setChecked(value.toBool());
        } else if (auto *choice = qobject_cast<QComboBox *>(binding.field)) {
            const QSignalBlocker blocker(choice);
            // The item's data is tried first. When no item carries the value it is taken as an
            // index, so 2 selects the third item.
            const int listed = choice->findData(value);
            choice->setCurrentIndex(listed >= 0 ? listed : int(value.toLongLong()));
        }
    }
    updateAuthorizationState();
}

ZTSetupViewWidget::AuthorizationStatus ZTSetupViewWidget::authorizationStatus(
    bool authorized, const std::optional<QString> &awaitedScheme, bool replyOverdue)
{
    if (authorized)
        return {ZTLocalized(QStringLiteral("Authorized")), {}};
    const QString state = ZTLocalized(QStringLiteral("Not authorized"));
    // The notice needs both an awaited scheme and an expired wait; with either one absent only the
    // short state is shown.
    if (!awaitedScheme || !replyOverdue)
        return {state, {}};
    // arg() replaces both places marked %1, so the scheme "abc" appears once as "abc:" and once as
    // "abc".
    return {state,
        ZTLocalized(QStringLiteral("No reply has come back from the browser yet. Vek waits for "
                                   "it to open an address beginning with \"%1:\"; a browser "
                                   "that cannot open it needs Vek registered as the handler "
                                   "of \"%1\" (scripts/register-desktop-file)."))
            .arg(*awaitedScheme)};
}

void ZTSetupViewWidget::updateAuthorizationState()
{
    if (!m_authorizationState)
        return;
    // Either may be null: no OAuth2 credential, or a credential without an integration. That reads
    // as not authorized and nothing awaited.
    const auto credential = m_integration->OAuth2Authentication();
    const auto owner = credential ? credential->integration() : nullptr;
    const auto status = authorizationStatus(credential && credential->code().has_value(),
        owner ? owner->awaitedReplyScheme() : std::nullopt, m_replyOverdue);
    m_authorizationState->setText(status.state);
    // The timer calls this twice a second, so an unchanged notice must stop here, or the forms
    // would be laid out and layoutChanged emitted at each tick.
    if (!m_authorizationNotice || m_authorizationNotice->text() == status.notice)
        return;
    m_authorizationNotice->setText(status.notice);
    // The wrapped height depends on the form's width, and layOutForms adds the label's current
    // height, so the size must be fixed before it runs. An empty notice shrinks to 0.
    m_authorizationNotice->setFixedSize(int(ZTSetupView::width),
        status.notice.isEmpty() ? 0 : m_authorizationNotice->heightForWidth(ZTSetupView::width));
    m_authorizationNotice->setVisible(!status.notice.isEmpty());
    layOutForms();
    // ZTIntegrationSetupViewController answers this by fitting the popover, so it comes after the
    // new size is set.
    emit layoutChanged();
}
