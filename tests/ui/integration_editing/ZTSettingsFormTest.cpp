/*
 * Checks the form that ZTSetupViewWidget builds from an integration's settings table when no form
 * is drawn under the name it gives. A test integration supplies a table with pop-ups, a checkbox,
 * text fields and a number field. The tests follow that table into the layout of the controls,
 * from the controls into the account and its stored dictionary, and back into a second form. Each
 * account starts from the table's defaults, so the expected values here depend on that table.
 */
#include "integration_editing/ZTIntegrationSetupLabelTextField.h"
#include "integration_editing/ZTIntegrationTextField.h"
#include "integration_editing/ZTSetupFormFactory.h"
#include "integration_editing/ZTSetupViewWidget.h"

#include "core/integrations/ZTIntegration.h"
#include "ui/ZTUITestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace {
namespace ZTSettingsFormTestFile {

namespace {

using Kind = ZTIntegrationSetting::Kind;

// A service whose extra form is only settings: the program draws no form of
// its name.
class ZTSettingsFormTestIntegration : public ZTIntegration {
    // With no authentication and no basic form, the settings are the only thing this account has
    // to show.
    ZT_INTEGRATION_CLASS(
        ZTSettingsFormTestIntegration, "com.quorvane.vek.test.settingsform", "Settings Form Test")

public:
    ZTSettingsFormTestIntegration() = default;
    // Ignores the map, so an account made from a stored dictionary would not take its values from
    // it here.
    explicit ZTSettingsFormTestIntegration(const QVariantMap &) { }

    ZTAuthenticationType authenticationType() const override { return ZTAuthenticationType::none; }
    std::optional<QString> basicSetupViewNibName() const override { return std::nullopt; }
    QString accountIdentifier() const override { return QStringLiteral("settings.test"); }
    std::optional<QString> additionalSetupViewNibName() const override
    {
        // The generated form carries this as its object name, although the factory has no form
        // under it.
        return QStringLiteral("SettingsFormTest");
    }
    ZTIntegrationSettings settings() const override
    {
        // The key is what the account and the form are asked for, while storedKey is the name in
        // the stored dictionary. In both pop-ups a value differs from its position: version 0 is
        // item 1, and the default "books" is the second item. A form that mixed up the two would
        // be caught.
        static const ZTIntegrationSettings table {
            {.key = QStringLiteral("version"),
                .storedKey = QStringLiteral("QVTestVersion"),
                .defaultValue = qint64(3),
                .kind = Kind::choice,
                .caption = QStringLiteral("API version:"),
                .options = {{qint64(3), QStringLiteral("Version 3")},
                    {qint64(0), QStringLiteral("Version 2")}},
                .toolTip = QStringLiteral("Which interface the account speaks.")},
            {.key = QStringLiteral("includesClients"),
                .storedKey = QStringLiteral("QVTestIncludesClients"),
                .defaultValue = true,
                .kind = Kind::boolean,
                .caption = QStringLiteral("Include clients")},
            {.key = QStringLiteral("kind"),
                .storedKey = QStringLiteral("QVTestKind"),
                .defaultValue = QStringLiteral("books"),
                .kind = Kind::choice,
                .caption = QString(),
                .options = {{QStringLiteral("invoice"), QStringLiteral("Invoices")},
                    {QStringLiteral("books"), QStringLiteral("Books")}}},
            {.key = QStringLiteral("note"),
                .storedKey = QStringLiteral("QVTestNote"),
                .defaultValue = QStringLiteral("Time from Vek"),
                .kind = Kind::text,
                .caption = QStringLiteral("Note:")},
            {.key = QStringLiteral("rate"),
                .storedKey = QStringLiteral("QVTestRate"),
                .defaultValue = 12.5,
                .kind = Kind::number,
                .caption = QStringLiteral("Rate per hour:")},
            // Too long to leave its field room beside it.
            {.key = QStringLiteral("reference"),
                .storedKey = QStringLiteral("QVTestReference"),
                .defaultValue = QString(),
                .kind = Kind::text,
                .caption = QStringLiteral("Reference sent with every entry:")},
        };
        return table;
    }
    // Projects and posting play no part in these tests, so both overrides do nothing.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override { return {}; }
    void postTime(ZTIntegrationProject &) override { }
};
ZT_INTEGRATION_TRAITS(ZTSettingsFormTestIntegration);

// Sets the locale the widgets read numbers in, and puts back the previous one.
class ZTDefaultLocale {
public:
    explicit ZTDefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~ZTDefaultLocale() { QLocale::setDefault(m_previous); }

private:
    // Initialised before the constructor's body runs, so it copies the default locale as it was
    // before the change.
    QLocale m_previous;
};

// A new account for each call, so values changed in one test or case do not reach the next.
std::shared_ptr<ZTSettingsFormTestIntegration> newAccount()
{
    return ZTIntegration::create<ZTSettingsFormTestIntegration>();
}

} // namespace

TEST(ZTSettingsFormTest, TheTableBecomesDrawnControlsInItsOrder)
{
    const auto account = newAccount();
    // The factory does not know the name, yet no form counts as missing, because the settings
    // table stands in for it.
    EXPECT_FALSE(ZTSetupFormFactory::hasForm(QStringLiteral("SettingsFormTest")));
    EXPECT_EQ(ZTSetupViewWidget::missingForms(*account), QStringList());
    ZTSetupViewWidget view(account);
    EXPECT_EQ(view.fieldKeys(), account->boundKeys());

    // Top to bottom, one row a setting: a caption beside its pop-up or field,
    // the captions in one column; a checkbox; a pop-up without caption; a
    // caption too long for its field's room above it.
    struct Expected {
        QString caption; // object name, empty for none
        QString captionText;
        QString control;
        QString className;
        // False both for a control without a caption and for one with its caption above it. Either
        // way the control takes the form's full width.
        bool beside;
    };
    const QString label = QStringLiteral("ZTIntegrationSetupLabelTextField");
    const QString field = QStringLiteral("ZTIntegrationTextField");
    const QList<Expected> expected {
        {QStringLiteral("versionLabel"), QStringLiteral("API version:"), QStringLiteral("version"),
            QStringLiteral("QComboBox"), true},
        {{}, {}, QStringLiteral("includesClients"), QStringLiteral("ZTSetupCheckBox"), false},
        {{}, {}, QStringLiteral("kind"), QStringLiteral("QComboBox"), false},
        {QStringLiteral("noteLabel"), QStringLiteral("Note:"), QStringLiteral("note"), field, true},
        {QStringLiteral("rateLabel"), QStringLiteral("Rate per hour:"), QStringLiteral("rate"),
            field, true},
        {QStringLiteral("referenceLabel"), QStringLiteral("Reference sent with every entry:"),
            QStringLiteral("reference"), field, false},
    };
    // The controls are direct children of the generated form, so the parent of one of them is the
    // form itself.
    QWidget *form = view.fieldForKey(QStringLiteral("version"))->parentWidget();
    EXPECT_EQ(form->objectName(), QStringLiteral("SettingsFormTest"));
    // Six controls and four captions. Only direct children count, since a pop-up may have child
    // widgets of its own.
    EXPECT_EQ(form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 10);
    int rowTop = 0;
    // -1 until the first row with a caption beside its control sets the column.
    int controlsLeft = -1;
    for (const Expected &row : expected) {
        SCOPED_TRACE(row.control.toStdString());
        auto *control = form->findChild<QWidget *>(row.control, Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(control);
        // The exact class is compared, so a subclass or a plain base class in its place would
        // fail. The cast below still finds the checkbox through its base.
        EXPECT_EQ(QString::fromLatin1(control->metaObject()->className()), row.className);
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            EXPECT_EQ(box->text(), QStringLiteral("Include clients"));
        }
        // Starts as the control alone and grows to take in the caption, so that the overlap check
        // below works on the whole row.
        QRect rowRect = control->geometry();
        if (!row.caption.isEmpty()) {
            auto *caption = form->findChild<QLabel *>(row.caption, Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(caption);
            EXPECT_EQ(QString::fromLatin1(caption->metaObject()->className()), label);
            EXPECT_EQ(caption->text(), row.captionText);
            EXPECT_EQ(caption->height(), ZTIntegrationSetupLabelTextField::labelHeight);
            // The width the text asks for is the least allowed, so a caption is never cut to fit
            // the column.
            EXPECT_GE(caption->width(), caption->sizeHint().width()) << "the whole caption";
            if (row.beside) {
                // On the control's line, left of it, the controls in one column.
                EXPECT_EQ(caption->x(), 0);
                EXPECT_LT(caption->geometry().right(), control->x());
                EXPECT_EQ(caption->geometry().center().y(), control->geometry().center().y());
                // The "version" row sets the column, and "note" and "rate" must then start at the
                // same x, although their captions differ in length.
                if (controlsLeft < 0)
                    controlsLeft = control->x();
                EXPECT_EQ(control->x(), controlsLeft);
            } else {
                // A caption above its field has the whole width to itself and must end before the
                // field begins.
                EXPECT_EQ(caption->width(), form->width());
                EXPECT_LT(caption->geometry().bottom(), control->y());
            }
            rowRect = rowRect.united(caption->geometry());
        }
        if (!row.beside) {
            EXPECT_EQ(control->width(), form->width());
        }
        // QRect::right() is the last pixel inside, x + width - 1, so a control reaching the edge
        // of a form 300 wide has its right at 299.
        EXPECT_EQ(control->geometry().right(), form->width() - 1);
        // Nothing overlaps, nothing sticks out of the form.
        EXPECT_GE(rowRect.top(), rowTop);
        // bottom() is the last pixel row inside as well, hence the 1: a row ending at 20 lets the
        // next one start at 21.
        rowTop = rowRect.bottom() + 1;
        EXPECT_LE(rowRect.bottom(), form->height() - 1);
    }

    // Options in the table's order with their values.
    auto *version = qobject_cast<QComboBox *>(view.fieldForKey(QStringLiteral("version")));
    // Stops here if the count is wrong, before the items are read by index.
    ASSERT_EQ(version->count(), 2);
    EXPECT_EQ(version->itemText(0), QStringLiteral("Version 3"));
    EXPECT_EQ(version->itemText(1), QStringLiteral("Version 2"));
    // The item carries the setting's value, here 0 at position 1.
    EXPECT_EQ(version->itemData(1), QVariant(qint64(0)));
    EXPECT_EQ(version->toolTip(), QStringLiteral("Which interface the account speaks."));
}

TEST(ZTSettingsFormTest, TheControlsShowTheAccountAndWriteBack)
{
    const auto account = newAccount();
    // Set before the form is opened, and to something other than the default "books", so the
    // pop-up can only be right if it reads the account.
    account->setValueForKey(QStringLiteral("kind"), QStringLiteral("invoice"));
    ZTSetupViewWidget view(account);
    auto *version = qobject_cast<QComboBox *>(view.fieldForKey(QStringLiteral("version")));
    auto *clients = qobject_cast<QCheckBox *>(view.fieldForKey(QStringLiteral("includesClients")));
    auto *kind = qobject_cast<QComboBox *>(view.fieldForKey(QStringLiteral("kind")));
    auto *note = qobject_cast<QLineEdit *>(view.fieldForKey(QStringLiteral("note")));
    ASSERT_TRUE(version && clients && kind && note);

    // Values, not positions: version 3 is the first item, "invoice" the first.
    EXPECT_EQ(version->currentIndex(), 0);
    EXPECT_TRUE(clients->isChecked());
    EXPECT_EQ(kind->currentIndex(), 0);
    EXPECT_EQ(note->text(), QStringLiteral("Time from Vek"));

    // Moves from item 0 to item 1, whose value is 0. Storing the position would give 1.
    ZTPressKey(*version, Qt::Key_Down);
    EXPECT_EQ(account->valueForKey(QStringLiteral("version")), QVariant(qint64(0)));
    ZTPressKey(*kind, Qt::Key_Down);
    EXPECT_EQ(account->valueForKey(QStringLiteral("kind")), QVariant(QStringLiteral("books")));
    // The default is true, so one click has to store false.
    clients->click();
    EXPECT_EQ(account->valueForKey(QStringLiteral("includesClients")), QVariant(false));
    // Selected first so that the typing replaces the default note instead of adding to it.
    note->selectAll();
    ZTTypeText(*note, QStringLiteral("Büro & <Co>"));
    // The umlaut, the ampersand and the angle brackets must arrive as typed, neither escaped nor
    // dropped.
    EXPECT_EQ(
        account->valueForKey(QStringLiteral("note")), QVariant(QStringLiteral("Büro & <Co>")));

    // Stored, and shown again by a form opened on the account.
    const QVariantMap stored = account->dictionaryRepresentation();
    // The dictionary is read by storedKey, not by the key used with valueForKey().
    EXPECT_EQ(stored.value(QStringLiteral("QVTestVersion")), QVariant(qint64(0)));
    EXPECT_EQ(stored.value(QStringLiteral("QVTestKind")), QVariant(QStringLiteral("books")));
    ZTSetupViewWidget reopened(account);
    // Opened while the first form still exists; the account is what the two share. The item's
    // value is compared, not its index.
    EXPECT_EQ(
        qobject_cast<QComboBox *>(reopened.fieldForKey(QStringLiteral("version")))->currentData(),
        QVariant(qint64(0)));
    EXPECT_EQ(
        qobject_cast<QComboBox *>(reopened.fieldForKey(QStringLiteral("kind")))->currentText(),
        QStringLiteral("Books"));
    EXPECT_FALSE(qobject_cast<QCheckBox *>(reopened.fieldForKey(QStringLiteral("includesClients")))
                     ->isChecked());
}

TEST(ZTSettingsFormTest, ANumberIsTypedInTheUsersLocaleAndBadTextLosesNothing)
{
    // Declared ahead of the forms, so it is in force when their fields are created and filled, and
    // the previous locale returns only when the test ends.
    const ZTDefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char *name;
        QString typed;
        // What the account must hold after the typing. For "abc" that is the default 12.5, since
        // no part of the text was a number; an emptied field means 0.
        double held;
    };
    const QList<Case> cases {
        {"the user's decimal comma", QStringLiteral("80,25"), 80.25},
        {"a whole number", QStringLiteral("95"), 95.0},
        {"the C form", QStringLiteral("7.5"), 7.5},
        {"no number", QStringLiteral("abc"), 12.5},
        {"emptied", QString(), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the field starts from 12.5 and no case inherits the number typed
        // before it.
        const auto account = newAccount();
        ZTSetupViewWidget view(account);
        auto *rate = qobject_cast<QLineEdit *>(view.fieldForKey(QStringLiteral("rate")));
        ASSERT_TRUE(rate);
        // The default 12.5 is written with the comma of the German locale.
        EXPECT_EQ(rate->text(), QStringLiteral("12,5"));
        rate->selectAll();
        // Typing an empty string would press no key and leave "12,5" standing, so the selection is
        // deleted instead.
        if (c.typed.isEmpty())
            ZTPressKey(*rate, Qt::Key_Backspace);
        else
            ZTTypeText(*rate, c.typed);
        // Read straight after the last key: no separate save step is needed.
        EXPECT_EQ(account->valueForKey(QStringLiteral("rate")), QVariant(c.held));
        // Reloading keeps what the user is typing while it means the value.
        view.reloadValues();
        // "7.5" must stay as it is and not turn into "7,5", since both mean the stored 7.5. The
        // refused "abc" and the emptied field are left out, because there the text is not a number
        // that matches the value.
        if (c.held != 12.5 && !c.typed.isEmpty()) {
            EXPECT_EQ(rate->text(), c.typed);
        }
    }
}

} // namespace ZTSettingsFormTestFile
} // namespace
