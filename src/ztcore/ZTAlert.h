#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZTAlertPopUp;
class ZTMenuItem;

// A modal alert: a message, buttons in order and optionally one text field and
// an accessory pop-up. It is shown by the answerer installed in ZTAlertService,
// always on the main thread.
//
// Answers are numbered like the platform's: the first button answers
// firstButtonReturn (1000), the second 1001 and so on. When nobody answers (no
// answerer installed), the alert answers as its cancel button would: the button
// marked as cancel, else the one titled "Cancel", else the first button. So an
// unattended alert never confirms a destructive action, whichever way its
// caller reads the answer.
class ZTAlert {
public:
    enum class Style { warning, informational, critical };

    static constexpr int firstButtonReturn = 1000;
    static constexpr int secondButtonReturn = 1001;
    static constexpr int thirdButtonReturn = 1002;

    ZTAlert();
    virtual ~ZTAlert();

    ZTAlert(const ZTAlert &) = delete;
    ZTAlert &operator=(const ZTAlert &) = delete;

    const QString &messageText() const { return m_messageText; }
    void setMessageText(const QString &text) { m_messageText = text; }
    const QString &informativeText() const { return m_informativeText; }
    void setInformativeText(const QString &text) { m_informativeText = text; }
    // Warning by default, as on the platform.
    Style alertStyle() const { return m_style; }
    void setAlertStyle(Style style) { m_style = style; }

    // Adds a button after the others and returns its answer. An alert run
    // without buttons gets one "OK" button.
    int addButton(const QString &title);
    int addOKButton();
    // The buttons shown, in order.
    QStringList buttonTitles() const;

    // The answer of the button that Escape presses and an unattended alert gives.
    int cancelButtonReturn() const;
    void setCancelButtonReturn(int response) { m_cancelButtonReturn = response; }

    // One text field, holding the text at first.
    bool hasTextField() const { return m_hasTextField; }
    void setTextField(const QString &text, bool secure = false);
    const QString &textFieldValue() const { return m_textFieldValue; }
    bool isTextFieldSecure() const { return m_isTextFieldSecure; }

    // A pop-up of the items as the accessory; the caller selects an item in it
    // and reads the selection after the run.
    std::shared_ptr<ZTAlertPopUp> createAccessoryPopUpButtonWithMenuItems(
        const QList<std::shared_ptr<ZTMenuItem>> &items);
    const std::shared_ptr<ZTAlertPopUp> &accessoryPopUp() const { return m_accessoryPopUp; }
    void setAccessoryPopUp(std::shared_ptr<ZTAlertPopUp> popUp)
    {
        m_accessoryPopUp = std::move(popUp);
    }

    // When set, no button holds the keyboard focus once the alert is up, so a
    // stray key press answers nothing but the default button's Return.
    bool clearsInitialFocus() const { return m_clearsInitialFocus; }
    void setClearsInitialFocus(bool clears) { m_clearsInitialFocus = clears; }

    // A notice (data set aside or lost) is read on its own: an alert asked
    // while it is up waits for its answer rather than open over it.
    bool isNotice() const { return m_isNotice; }
    void setNotice(bool notice) { m_isNotice = notice; }

    // Runs the alert on the main thread, from any thread, and gives the answer.
    int runModal();
    int runModalOnMainThread() { return runModal(); }
    // Runs the alert with a text field holding the text; gives the entered text
    // when the first button was chosen, nothing otherwise.
    std::optional<QString> runModalWithTextField(const QString &text = {}, bool secure = false);

    // Whether someone answered the last run.
    bool wasAnswered() const { return m_wasAnswered; }

private:
    QString m_messageText;
    QString m_informativeText;
    Style m_style = Style::warning;
    QStringList m_buttonTitles;
    std::optional<int> m_cancelButtonReturn;
    bool m_hasTextField = false;
    QString m_textFieldValue;
    bool m_isTextFieldSecure = false;
    std::shared_ptr<ZTAlertPopUp> m_accessoryPopUp;
    bool m_clearsInitialFocus = false;
    bool m_isNotice = false;
    bool m_wasAnswered = false;
};
