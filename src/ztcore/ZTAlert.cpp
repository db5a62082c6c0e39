/*
 * Gathers what an alert shows, has ZTAlertService get it answered, and turns the raw response into
 * a button answer. The service receives the alert itself; afterwards runModal writes the entered
 * text and the chosen pop-up item back into it, where the caller reads them. Responses count
 * buttons from 0, answers from firstButtonReturn.
 */
#include "ZTAlert.h"

#include "ZTAlertPopUp.h"
#include "ZTAlertService.h"
#include "ZTMenu.h"

namespace {

QString okTitle()
{
    return QStringLiteral("OK");
}

} // namespace

ZTAlert::ZTAlert() = default;

ZTAlert::~ZTAlert() = default;

int ZTAlert::addButton(const QString &title)
{
    m_buttonTitles.append(title);
    // The size already includes the new button: the second one gives 1000 + 2 - 1 = 1001.
    return firstButtonReturn + int(m_buttonTitles.size()) - 1;
}

int ZTAlert::addOKButton()
{
    return addButton(okTitle());
}

QStringList ZTAlert::buttonTitles() const
{
    return m_buttonTitles.isEmpty() ? QStringList {okTitle()} : m_buttonTitles;
}

int ZTAlert::cancelButtonReturn() const
{
    const QStringList titles = buttonTitles();
    // A marked answer counts only if it names a shown button: with two buttons, 1002 is ignored
    // and the title search decides.
    if (m_cancelButtonReturn && *m_cancelButtonReturn >= firstButtonReturn
        && *m_cancelButtonReturn < firstButtonReturn + titles.size())
        return *m_cancelButtonReturn;
    const qsizetype cancel = titles.indexOf(QStringLiteral("Cancel"));
    return firstButtonReturn + int(cancel < 0 ? 0 : cancel);
}

void ZTAlert::setTextField(const QString &text, bool secure)
{
    m_hasTextField = true;
    m_textFieldValue = text;
    m_isTextFieldSecure = secure;
}

std::shared_ptr<ZTAlertPopUp> ZTAlert::createAccessoryPopUpButtonWithMenuItems(
    const QList<std::shared_ptr<ZTMenuItem>> &items)
{
    auto menu = std::make_shared<ZTMenu>();
    menu->addItems(items);
    auto popUp = std::make_shared<ZTAlertPopUp>();
    popUp->setMenu(std::move(menu));
    m_accessoryPopUp = popUp;
    return popUp;
}

int ZTAlert::runModal()
{
    const ZTAlertResponse response = ZTAlertService::answer(*this);
    const int buttonCount = int(buttonTitles().size());
    m_wasAnswered = response.buttonIndex >= 0 && response.buttonIndex < buttonCount;
    if (!m_wasAnswered)
        return cancelButtonReturn();
    if (m_hasTextField)
        m_textFieldValue = response.text;
    // An index of -1 leaves the caller's own selection in place.
    if (m_accessoryPopUp && !m_accessoryPopUp->pullsDown() && response.popUpIndex >= 0)
        m_accessoryPopUp->selectItemAtIndex(response.popUpIndex);
    return firstButtonReturn + response.buttonIndex;
}

std::optional<QString> ZTAlert::runModalWithTextField(const QString &text, bool secure)
{
    setTextField(text, secure);
    const int response = runModal();
    // An unanswered run may also return firstButtonReturn, when the cancel answer falls back to
    // the first button, so the number alone proves no choice.
    if (!m_wasAnswered || response != firstButtonReturn)
        return std::nullopt;
    return m_textFieldValue;
}
