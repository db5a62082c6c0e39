#include "integration_editing/ZTIntegrationEditViewController.h"
#include "integration_editing/ZTIntegrationListPopUpButton.h"
#include "integration_editing/ZTIntegrationPopovers.h"
#include "integration_editing/ZTIntegrationSecureTextField.h"
#include "integration_editing/ZTIntegrationSetupLabelTextField.h"
#include "integration_editing/ZTSetupCheckBox.h"
#include "integration_editing/ZTSetupFormFactory.h"
#include "integration_editing/ZTSetupViewWidget.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTSetupView.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ui/ZTUITestSupport.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTFont.h"
#include "ui_elements/ZTPopover.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationSetupViewControllerTestFile {

namespace {

// The services a user can add; the UI tests' own stand-in has no forms.
QList<ZTClassRecord<ZTIntegration>> offeredServices()
{
    QList<ZTClassRecord<ZTIntegration>> services;
    for (const auto &record : ZTIntegrationCenter::shared().availableIntegrationClasses()) {
        if (!record.members.integrationIdentifier().startsWith(
                QLatin1String("com.quorvane.vek.test.")))
            services.append(record);
    }
    return services;
}

// A service whose form asks for a password; empty when there is none.
QString offeredServiceWithPassword()
{
    for (const auto &service : offeredServices()) {
        const auto account = ZTIntegration::newIntegrationOfClass(service.storedName);
        const auto credential = account->authentication();
        if (credential && credential->boundKeys().contains(QStringLiteral("password"))
            && ZTSetupViewWidget::missingForms(*account).isEmpty())
            return service.storedName;
    }
    return {};
}

// A service whose form has a number field, and that field's key; empty when none.
std::pair<QString, QString> offeredServiceWithNumberField()
{
    for (const auto &service : offeredServices()) {
        const auto account = ZTIntegration::newIntegrationOfClass(service.storedName);
        if (!ZTSetupViewWidget::missingForms(*account).isEmpty())
            continue;
        ZTSetupViewWidget form(account);
        for (const QString &key : form.fieldKeys()) {
            const auto *edit = qobject_cast<QLineEdit *>(form.fieldForKey(key));
            if (edit && edit->property(ZTSetupFormFactory::numberFieldProperty).toBool()
                && !edit->isReadOnly())
                return {service.storedName, key};
        }
    }
    return {};
}

// Runs the check on the form of every offered service the program has forms for.
void forEveryServiceForm(const std::function<void(ZTSetupViewWidget &)> &check)
{
    for (const auto &service : offeredServices()) {
        SCOPED_TRACE(service.storedName.toStdString());
        const ZTIntegrationPtr account = ZTIntegration::newIntegrationOfClass(service.storedName);
        if (!ZTSetupViewWidget::missingForms(*account).isEmpty())
            continue;
        ZTSetupViewWidget form(account);
        check(form);
    }
}

QVariant ownerValue(ZTIntegration &integration, const QString &key)
{
    if (integration.boundKeys().contains(key))
        return integration.valueForKey(key);
    const auto credential = integration.authentication();
    return credential ? credential->valueForKey(key) : QVariant();
}

class ZTIntegrationSetupViewControllerTest : public ::testing::Test {
protected:
    ZTIntegrationSetupViewController &open(const QString &className)
    {
        auto *controller = new ZTIntegrationSetupViewController(
            ZTIntegration::newIntegrationOfClass(className), &popover);
        popover.setContentViewController(controller);
        auto *list = controller->integrationPopUp();
        list->setCurrentIndex(list->findData(className));
        controller->popoverWillShow();
        return *controller;
    }
    static void choose(ZTIntegrationSetupViewController &controller, const QString &className)
    {
        auto *list = controller.integrationPopUp();
        list->setCurrentIndex(list->findData(className));
        controller.changeIntegration();
    }

    ZTPopover popover;
};

TEST_F(ZTIntegrationSetupViewControllerTest, everyServiceIsAddedThroughItsFormAndReadBack)
{
    const auto services = offeredServices();
    ASSERT_FALSE(services.isEmpty());
    for (const auto &service : services) {
        SCOPED_TRACE(service.storedName.toStdString());
        ZTIntegrationSetupViewController &controller = open(service.storedName);
        const ZTIntegrationPtr account = controller.currentIntegration();
        ASSERT_TRUE(account);
        EXPECT_EQ(account->storedClassName(), service.storedName);
        EXPECT_EQ(ZTSetupViewWidget::missingForms(*account), QStringList());

        ZTSetupViewWidget *form = controller.setupViewWidget();
        ASSERT_TRUE(form);
        // Every key the account binds has a field on the form.
        QStringList keys = account->boundKeys();
        if (const auto credential = account->authentication())
            keys += credential->boundKeys();
        for (const QString &key : keys)
            EXPECT_TRUE(form->fieldForKey(key)) << key.toStdString();

        QMap<QString, QVariant> typed;
        for (const QString &key : form->fieldKeys()) {
            QWidget *field = form->fieldForKey(key);
            if (field->isHidden())
                continue;
            if (auto *edit = qobject_cast<QLineEdit *>(field); edit && !edit->isReadOnly()
                && edit->property(ZTSetupFormFactory::numberFieldProperty).toBool()) {
                edit->selectAll();
                ZTTypeText(*edit, QStringLiteral("12"));
                typed.insert(key, 12.0);
            } else if (edit && !edit->isReadOnly()) {
                const QString text = key == QLatin1String("address")
                    ? QStringLiteral("time.example.test")
                    : QStringLiteral("%1-value").arg(key);
                edit->selectAll();
                ZTTypeText(*edit, text);
                typed.insert(key, text);
            } else if (auto *box = qobject_cast<QCheckBox *>(field); box && box->isEnabled()) {
                box->click();
                typed.insert(key, box->isChecked());
            } else if (auto *choice = qobject_cast<QComboBox *>(field);
                       choice && choice->isEnabled() && choice->count() > 1) {
                // The other end of the pop-up, picked from the keyboard.
                const bool atStart = choice->currentIndex() == 0;
                ZTPressKey(*choice, atStart ? Qt::Key_End : Qt::Key_Home);
                EXPECT_EQ(choice->currentIndex(), atStart ? choice->count() - 1 : 0);
                const QVariant value = choice->currentData();
                typed.insert(
                    key, value.isValid() ? value : QVariant(qint64(choice->currentIndex())));
            }
        }
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            EXPECT_EQ(ownerValue(*account, it.key()), it.value()) << it.key().toStdString();

        controller.saveButton()->click();
        EXPECT_TRUE(ZTProcessEventsUntil([&] { return !controller.isSaving(); }));
        EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().contains(account));

        // Back from the database file, with the secrets from the keychain.
        const QVariantMap stored = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
        ASSERT_TRUE(stored.contains(account->integrationID()));
        const ZTIntegrationPtr reread = ZTIntegration::integrationWithDictionary(
            stored.value(account->integrationID()).toMap());
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->storedClassName(), service.storedName);
        for (auto it = typed.cbegin(); it != typed.cend(); ++it)
            EXPECT_EQ(ownerValue(*reread, it.key()), it.value()) << it.key().toStdString();
    }
}

// Opens the add-account popover as the + button does and shows every offered
// service's form in it in turn, laid out as on the screen.
void forEveryServiceInTheAddPopover(
    const std::function<void(ZTIntegrationSetupViewController &, ZTPopover &)> &check)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.addIntegration();
    ZTPopover &popover = *delegate.popovers()->popover();
    auto *controller =
        qobject_cast<ZTIntegrationSetupViewController *>(popover.contentViewController());
    ASSERT_TRUE(controller);
    ASSERT_TRUE(popover.isVisible());
    for (const auto &service : offeredServices()) {
        SCOPED_TRACE(service.storedName.toStdString());
        auto *list = controller->integrationPopUp();
        list->setCurrentIndex(list->findData(service.storedName));
        controller->changeIntegration();
        // The layouts place what they hold as the screen would show it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(controller->setupViewWidget());
        check(*controller, popover);
    }
    popover.hide();
}

// What the widget's text needs: its whole caption, on one line or in the
// lines it wraps into at its width.
QSize neededForText(const QWidget &widget)
{
    if (const auto *box = qobject_cast<const ZTSetupCheckBox *>(&widget))
        return QSize(box->minimumSizeHint().width(), box->heightForWidth(box->width()));
    if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->wordWrap())
            return QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
    }
    return widget.sizeHint();
}

// An 1024x600 screen less a panel: the add popover hangs from the timer window
// and must not reach below it.
constexpr int kScreenRoom = 600 - 32;

// A 1024x600 screen shows every service's add popover whole, its buttons too.
TEST(ZTAddAccountPopover, EveryServicesFormFitsA1024By600Screen)
{
    forEveryServiceInTheAddPopover(
        [&](ZTIntegrationSetupViewController &controller, ZTPopover &popover) {
            EXPECT_LE(popover.height(), kScreenRoom);
            EXPECT_GE(popover.height(), controller.sizeHint().height());
            EXPECT_LE(popover.width(), 1024);
            const QRect buttons =
                controller.saveButton()->geometry().united(controller.cancelButton()->geometry());
            EXPECT_TRUE(controller.rect().contains(buttons));
        });
}

// Every label, checkbox and button shown in the view has the room its whole
// text needs, inside every view that holds it up to the top one; counts the
// captions and those that wrap.
void expectEveryCaptionWhole(QWidget &view, QWidget &top, int &captions, int &wrapped)
{
    for (QWidget *widget : view.findChildren<QWidget *>()) {
        const auto *label = qobject_cast<QLabel *>(widget);
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        if ((!label && !button) || !widget->isVisibleTo(&top))
            continue;
        const QString text = label ? label->text() : button->text();
        if (text.isEmpty())
            continue;
        ++captions;
        SCOPED_TRACE(text.toStdString());
        const QSize needed = neededForText(*widget);
        EXPECT_GE(widget->width(), needed.width());
        EXPECT_GE(widget->height(), needed.height());
        for (QWidget *holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
            const QRect within(widget->mapTo(holder, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(holder->rect().contains(within)) << holder->objectName().toStdString();
            if (holder == &top)
                break;
        }
        if (widget->fontMetrics().horizontalAdvance(text) > widget->width())
            ++wrapped;
    }
}

// No caption is cut: every label, checkbox and button of every service's form,
// as the form is built and as the popover shows it, gets the room its text
// needs. A long caption (JIRA's) wraps instead.
TEST(ZTAddAccountPopover, EveryCaptionShowsWhole)
{
    int captions = 0;
    int wrapped = 0;
    // Built, before anything shows it: the sizes the popover is fitted to.
    forEveryServiceForm(
        [&](ZTSetupViewWidget &form) { expectEveryCaptionWhole(form, form, captions, wrapped); });
    EXPECT_GT(wrapped, 0) << "a caption longer than the form (JIRA's)";
    wrapped = 0;
    forEveryServiceInTheAddPopover(
        [&](ZTIntegrationSetupViewController &controller, ZTPopover &popover) {
            expectEveryCaptionWhole(controller, popover, captions, wrapped);
        });
    EXPECT_GT(captions, 0);
    EXPECT_GT(wrapped, 0) << "a caption longer than the form (JIRA's)";
}

// Tab walks the add popover as the eye reads it: the service, the controls
// of the form top to bottom, then Cancel and Save, and round again.
TEST(ZTAddAccountPopover, TabFollowsTheScreenFromTheServiceToSave)
{
    forEveryServiceInTheAddPopover(
        [&](ZTIntegrationSetupViewController &controller, ZTPopover &popover) {
            QWidget *service = controller.integrationPopUp();
            service->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(popover.focusWidget(), service);
            QList<QWidget *> walked {service};
            for (int step = 0; step < 40; ++step) {
                ZTPressKey(*popover.focusWidget(), Qt::Key_Tab);
                if (popover.focusWidget() == service)
                    break;
                walked.append(popover.focusWidget());
            }
            ASSERT_EQ(popover.focusWidget(), service) << "round again";
            ASSERT_GE(walked.size(), 4);
            EXPECT_EQ(walked.at(walked.size() - 2), controller.cancelButton());
            EXPECT_EQ(walked.last(), controller.saveButton());
            const QList<QWidget *> form = walked.mid(1, walked.size() - 3);
            std::optional<QPoint> previous;
            for (QWidget *control : form) {
                SCOPED_TRACE(control->objectName().toStdString());
                EXPECT_TRUE(controller.setupViewWidget()->isAncestorOf(control));
                const QPoint at = control->mapTo(&controller, QPoint(0, 0));
                if (previous) {
                    EXPECT_TRUE(at.y() > previous->y()
                        || (at.y() == previous->y() && at.x() > previous->x()));
                }
                previous = at;
            }
            // Every control of the form that takes Tab is on the way.
            for (QWidget *child : controller.setupViewWidget()->findChildren<QWidget *>()) {
                if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(&popover)
                    && child->isEnabled() && child->window() == &popover) {
                    EXPECT_TRUE(form.contains(child)) << child->objectName().toStdString();
                }
            }
        });
}

TEST(ZTSetupCheckBox, ALongCaptionWrapsWithinItsWidthAndToggles)
{
    const QString caption = QStringLiteral("Sign in with every request (ignore session cookies)");
    ZTSetupCheckBox box(caption);
    box.resize(int(ZTSetupView::width), box.heightForWidth(int(ZTSetupView::width)));
    box.show();
    const QRect drawn = box.captionRect(box.width());
    EXPECT_TRUE(box.rect().contains(drawn));

    // Every line the caption breaks into at that width fits it, and all of
    // them fit the box's height.
    QTextLayout layout(caption, box.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(drawn.width());
        EXPECT_LE(line.naturalTextWidth(), drawn.width());
        height += line.height();
        ++lines;
    }
    layout.endLayout();
    EXPECT_GE(lines, 2);
    EXPECT_LE(drawn.top() + height, box.height() + 1);

    // A click on the second line toggles it, as on the first.
    const bool before = box.isChecked();
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(drawn.left() + 5, drawn.bottom() - 2));
    EXPECT_NE(box.isChecked(), before);
}

TEST_F(ZTIntegrationSetupViewControllerTest, everyFormTheProgramHasIsBuilt)
{
    for (const QString &name : ZTSetupFormFactory::formNames()) {
        std::unique_ptr<QWidget> form(ZTSetupFormFactory::createForm(name));
        EXPECT_TRUE(form) << name.toStdString();
    }
    EXPECT_FALSE(ZTSetupFormFactory::createForm(QStringLiteral("NoSuchForm")));
}

TEST_F(ZTIntegrationSetupViewControllerTest, listsEveryServiceByIdentifierInTheCentersOrder)
{
    ZTIntegrationListPopUpButton list;
    const auto classes = ZTIntegrationCenter::shared().availableIntegrationClasses();
    ASSERT_EQ(list.count(), classes.size());
    for (int i = 0; i < list.count(); ++i) {
        EXPECT_EQ(list.itemText(i), classes.at(i).members.integrationName());
        EXPECT_EQ(list.itemData(i).toString(), classes.at(i).storedName);
    }
    // The title's bold face at 14 logical pixels, whatever stands in for the family.
    const QFont expected = ZTFont::named(QStringLiteral("Helvetica Neue Bold"), 14);
    EXPECT_EQ(list.font().family(), expected.family());
    EXPECT_EQ(list.font().pixelSize(), 14);
    EXPECT_EQ(list.font().weight(), QFont::Bold);
}

TEST_F(ZTIntegrationSetupViewControllerTest, choosingAnotherServiceMakesAFreshAccount)
{
    // The first service whose address the user types (a fixed host cannot be typed into).
    const auto services = offeredServices();
    const auto typed = std::find_if(services.begin(), services.end(), [](const auto &service) {
        const auto account = ZTIntegration::newIntegrationOfClass(service.storedName);
        return account->boundKeys().contains(QStringLiteral("address"))
            && account->setupFieldAttributes(QStringLiteral("address")).isEditable;
    });
    if (services.size() < 2 || typed == services.end())
        GTEST_SKIP() << "needs two services, one with a typed address";
    const QString first = typed->storedName;
    const QString second = services.at(typed == services.begin() ? 1 : 0).storedName;
    ZTIntegrationSetupViewController &controller = open(first);
    const ZTIntegrationPtr account = controller.currentIntegration();
    auto *address = qobject_cast<QLineEdit *>(
        controller.setupViewWidget()->fieldForKey(QStringLiteral("address")));
    ASSERT_TRUE(address);
    ZTTypeText(*address, QStringLiteral("kept.example.test"));

    choose(controller, first);
    EXPECT_EQ(controller.currentIntegration(), account);
    EXPECT_EQ(address->text(), QStringLiteral("kept.example.test"));

    choose(controller, second);
    EXPECT_EQ(controller.currentIntegration()->storedClassName(), second);
    choose(controller, first);
    EXPECT_NE(controller.currentIntegration(), account);
    auto *fresh = qobject_cast<QLineEdit *>(
        controller.setupViewWidget()->fieldForKey(QStringLiteral("address")));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->text(), QStringLiteral("kept.example.test"));
}

TEST_F(ZTIntegrationSetupViewControllerTest, escapeAClickElsewhereOrCancelGiveTheNewAccountUp)
{
    const auto services = offeredServices();
    ASSERT_FALSE(services.isEmpty());
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    const std::function<void(ZTIntegrationSetupViewController &)> ways[] = {
        [](ZTIntegrationSetupViewController &controller) {
            // From the field being typed in, as the user presses it.
            QWidget *field = controller.setupViewWidget()->focusWidget();
            ZTPressKey(field ? *field : *controller.setupViewWidget(), Qt::Key_Escape);
        },
        [&](ZTIntegrationSetupViewController &) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                elsewhere.mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(&elsewhere, &press);
        },
        [](ZTIntegrationSetupViewController &controller) { controller.cancelButton()->click(); },
    };
    for (const auto &giveUp : ways) {
        ZTIntegrationSetupViewController &controller = open(services.first().storedName);
        popover.showRelativeToRect(QRect(100, 100, 20, 20));
        ASSERT_TRUE(popover.isVisible());
        giveUp(controller);
        EXPECT_FALSE(popover.isVisible());
        EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());
        EXPECT_TRUE(ZTIntegrationCenter::shared().readIntegrationsFromDisk().isEmpty());
    }
    ZTIntegrationSetupViewController &controller = open(services.first().storedName);
    // The add popover keeps its warning above the buttons.
    EXPECT_LT(controller.skippedProjectsWarningTextField()->geometry().bottom(),
        controller.saveButton()->geometry().top());
}

TEST_F(ZTIntegrationSetupViewControllerTest, theEditPopoverShowsOnlyTheFormAndClosesOnAsking)
{
    const auto services = offeredServices();
    ASSERT_FALSE(services.isEmpty());
    const ZTIntegrationPtr account =
        ZTIntegration::newIntegrationOfClass(services.first().storedName);
    auto *controller = new ZTIntegrationEditViewController(account, &popover);
    popover.setContentViewController(controller);
    controller->popoverWillShow();
    popover.showRelativeToRect(QRect(100, 100, 20, 20));
    EXPECT_FALSE(controller->integrationPopUp()->isVisible());
    EXPECT_FALSE(controller->saveButton()->isVisible());
    EXPECT_FALSE(controller->cancelButton()->isVisible());
    ASSERT_TRUE(controller->setupViewWidget());
    EXPECT_EQ(controller->setupViewWidget()->integration(), account);
    EXPECT_TRUE(controller->popoverShouldClose());
}

// The note under the form says what the service leaves out, and only where
// it leaves something out; the next service's form does not inherit it.
TEST_F(ZTIntegrationSetupViewControllerTest, onlyAServiceThatLeavesProjectsOutSaysSoUnderItsForm)
{
    struct Case {
        const char *service;
        const char *note;
    };
    const Case cases[] = {
        {"com.quorvane.vek.generic", "Projects without tasks are not listed."},
        {"com.quorvane.vek.mite", ""},
        {"com.quorvane.vek.redmine",
            "When issues are synchronized, projects without open issues are not listed."},
        {"com.quorvane.vek.ding", ""},
        {"com.quorvane.vek.kashflow", "Customers without invoices are not listed."},
    };
    const auto storedName = [](const char *identifier) {
        for (const auto &service : offeredServices()) {
            if (service.members.integrationIdentifier() == QLatin1String(identifier))
                return service.storedName;
        }
        return QString();
    };
    auto *controller = new ZTIntegrationSetupViewController(
        ZTIntegration::newIntegrationOfClass(storedName(cases[0].service)), &popover);
    popover.setContentViewController(controller);
    popover.showRelativeToRect(QRect(100, 100, 20, 20));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        auto *list = controller->integrationPopUp();
        ASSERT_GE(list->findData(storedName(c.service)), 0);
        list->setCurrentIndex(list->findData(storedName(c.service)));
        controller->popoverWillShow();
        QLabel *note = controller->skippedProjectsWarningTextField();
        EXPECT_EQ(note->isVisible(), *c.note != 0);
        if (*c.note) {
            EXPECT_EQ(note->text(), QString::fromUtf8(c.note));
        }
    }

    // The edit popover shows the account's own note in its button row.
    const ZTIntegrationPtr account =
        ZTIntegration::newIntegrationOfClass(storedName("com.quorvane.vek.mite"));
    auto *edit = new ZTIntegrationEditViewController(account, &popover);
    popover.setContentViewController(edit);
    edit->popoverWillShow();
    EXPECT_FALSE(edit->skippedProjectsWarningTextField()->isVisible());
}

TEST_F(ZTIntegrationSetupViewControllerTest, theAddActionTogglesThePopover)
{
    if (offeredServices().isEmpty())
        GTEST_SKIP() << "no service";
    ZTIntegrationPopovers popovers;
    QWidget anchor;
    anchor.setGeometry(100, 100, 30, 20);
    anchor.show();
    popovers.addIntegration(&anchor);
    ASSERT_TRUE(popovers.popover()->isVisible());
    auto *controller = qobject_cast<ZTIntegrationSetupViewController *>(
        popovers.popover()->contentViewController());
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->setupViewWidget());
    // The edit action is refused while the add popover is up.
    EXPECT_FALSE(popovers.editIntegration(controller->currentIntegration(), &anchor));
    popovers.addIntegration(&anchor);
    EXPECT_FALSE(popovers.popover()->isVisible());
}

} // namespace

namespace {

TEST_F(ZTIntegrationSetupViewControllerTest, thePopoverFitsTheFormOfTheChosenService)
{
    const auto services = offeredServices();
    ASSERT_FALSE(services.isEmpty());
    ZTIntegrationSetupViewController &controller = open(services.first().storedName);
    const auto formHeight = [&] { return controller.setupViewWidget()->height(); };
    // Before the popover was ever shown, its height already counts the form.
    // What surrounds the form is the same for every service without the note
    // (some have it, on one or two lines); the popover always fits its content.
    const QLabel *note = controller.skippedProjectsWarningTextField();
    std::optional<int> withoutForm;
    EXPECT_GT(formHeight(), 0);
    EXPECT_EQ(popover.height(), controller.sizeHint().height() + ZTPopover::arrowHeight);
    const int width = popover.width();
    for (const auto &service : services) {
        SCOPED_TRACE(service.storedName.toStdString());
        choose(controller, service.storedName);
        EXPECT_EQ(popover.height(), controller.sizeHint().height() + ZTPopover::arrowHeight);
        EXPECT_EQ(popover.width(), width);
        if (note->isVisibleTo(&controller))
            continue;
        const int chrome = popover.height() - formHeight();
        EXPECT_EQ(chrome, withoutForm.value_or(chrome));
        withoutForm = chrome;
    }
    EXPECT_TRUE(withoutForm) << "a service without the note";
}

} // namespace

namespace {

// Whether the hint is written as a sentence: its first letter capital, every
// later word lower case but for a name in capitals ("URL").
bool isInSentenceCase(const QString &hint)
{
    const QStringList words = hint.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word.front().isUpper() && word != word.toUpper())
            return false;
    }
    return !words.isEmpty() && !words.first().front().isLower();
}

TEST_F(ZTIntegrationSetupViewControllerTest, theFormsUseTheSetupFieldsAndCaptions)
{
    QSet<QString> classesSeen;
    QSet<QString> usernameCaptions;
    int hints = 0;
    forEveryServiceForm([&](ZTSetupViewWidget &form) {
        for (const auto *label : form.findChildren<QLabel *>()) {
            // The notice an OAuth2 form shows below the forms while a reply is overdue.
            if (label->objectName() == u"authorizationNotice")
                continue;
            EXPECT_TRUE(qobject_cast<const ZTIntegrationSetupLabelTextField *>(label))
                << label->objectName().toStdString();
            EXPECT_EQ(label->height(), 21) << label->text().toStdString();
            // A field's caption ends in one colon, whatever words the service
            // gives it; a state ("Not authorized") is no caption.
            const QString text = label->text();
            if (!label->objectName().endsWith(QLatin1String("Label"))) {
                EXPECT_FALSE(text.endsWith(u':')) << text.toStdString();
                continue;
            }
            EXPECT_TRUE(text.endsWith(u':') && !text.endsWith(QLatin1String("::"))
                && !text.chopped(1).endsWith(u' '))
                << text.toStdString();
            if (label->objectName() == QLatin1String("usernameLabel"))
                usernameCaptions.insert(text);
        }
        // A checkbox's caption is a phrase of its own: no colon, no full stop.
        for (const auto *box : form.findChildren<QCheckBox *>()) {
            EXPECT_FALSE(box->text().endsWith(u':') || box->text().endsWith(u'.'))
                << box->text().toStdString();
        }
        // The hints in the empty fields are written alike: an example address,
        // or a sentence.
        for (const auto *field : form.findChildren<QLineEdit *>()) {
            const QString hint = field->placeholderText();
            if (!hint.contains(u' '))
                continue;
            ++hints;
            EXPECT_TRUE(isInSentenceCase(hint)) << hint.toStdString();
        }
        for (const auto *field : form.findChildren<QLineEdit *>()) {
            const bool isSecret = field->objectName() == QLatin1String("password")
                || field->objectName() == QLatin1String("APIToken");
            EXPECT_TRUE(qobject_cast<const ZTIntegrationTextField *>(field))
                << field->objectName().toStdString();
            EXPECT_EQ(bool(qobject_cast<const ZTIntegrationSecureTextField *>(field)), isSecret)
                << field->objectName().toStdString();
            EXPECT_EQ(field->echoMode() == QLineEdit::Password, isSecret)
                << field->objectName().toStdString();
            classesSeen.insert(QString::fromLatin1(field->metaObject()->className()));
        }
    });
    EXPECT_EQ(classesSeen,
        QSet<QString>({QStringLiteral("ZTIntegrationTextField"),
            QStringLiteral("ZTIntegrationSecureTextField")}));
    // The services' own words for the user name, as captions.
    for (const char *caption : {"Username:", "Email:", "User Token:"})
        EXPECT_TRUE(usernameCaptions.contains(QLatin1String(caption))) << caption;
    EXPECT_GE(hints, 2) << "the generic and the base hint";
}

} // namespace

namespace {

// A keychain that holds every save until the test opens it, as libsecret does
// while it prompts.
class ZTGatedKeychainBackend : public ZTInMemoryKeychainBackend {
public:
    std::optional<ZTKeychainFailure> store(
        const QString &password, const QString &username, const QString &account) override
    {
        entered = true;
        std::unique_lock lock(m_mutex);
        // Bounded, so that a save made on the UI thread fails the test, not hangs it.
        m_condition.wait_for(lock, std::chrono::seconds(5), [this] { return m_open; });
        lock.unlock();
        return ZTInMemoryKeychainBackend::store(password, username, account);
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }

    std::atomic<bool> entered = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

TEST_F(ZTIntegrationSetupViewControllerTest, saveStoresSecretsInTheBackgroundBehindTheSpinner)
{
    const QString serviceWithPassword = offeredServiceWithPassword();
    if (serviceWithPassword.isEmpty())
        GTEST_SKIP() << "no service with a password";

    struct Case {
        const char *name;
        bool replacedWhileSaving; // the popover shows another form before the save ends
    };
    for (const Case &c : {Case {"kept", false}, Case {"replaced", true}}) {
        SCOPED_TRACE(c.name);
        const auto previous = ZTKeychainAccess::sharedAccess().backend();
        const auto gate = std::make_shared<ZTGatedKeychainBackend>();
        ZTKeychainAccess::sharedAccess().setBackend(gate);

        ZTIntegrationSetupViewController &controller = open(serviceWithPassword);
        popover.showRelativeToRect(QRect(100, 100, 20, 20));
        const ZTIntegrationPtr account = controller.currentIntegration();
        // The secret is stored under the user name.
        for (const QString &key : {QStringLiteral("username"), QStringLiteral("password")}) {
            auto *field = qobject_cast<QLineEdit *>(controller.setupViewWidget()->fieldForKey(key));
            ASSERT_TRUE(field) << key.toStdString();
            ZTTypeText(*field,
                key == QLatin1String("password") ? QStringLiteral("s3cret")
                                                 : QStringLiteral("ada"));
        }

        controller.saveButton()->click();
        // The click came back while the keychain still holds the save.
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return gate->entered.load(); }));
        EXPECT_TRUE(popover.isVisible());
        EXPECT_TRUE(controller.isSaving());
        EXPECT_TRUE(controller.progressIndicator()->isVisible());
        for (QWidget *control : {static_cast<QWidget *>(controller.saveButton()),
                 static_cast<QWidget *>(controller.cancelButton()),
                 static_cast<QWidget *>(controller.integrationPopUp()),
                 static_cast<QWidget *>(controller.setupViewWidget())})
            EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
        controller.save();

        QPointer<ZTIntegrationSetupViewController> shown = &controller;
        if (c.replacedWhileSaving)
            shown = &open(serviceWithPassword);
        gate->open();
        ZTWaitForBackgroundBlocks();
        // The save has posted its end to this thread.
        QCoreApplication::processEvents();
        if (c.replacedWhileSaving) {
            EXPECT_TRUE(popover.isVisible());
            EXPECT_TRUE(shown->saveButton()->isEnabled());
        } else {
            EXPECT_FALSE(popover.isVisible());
            EXPECT_FALSE(controller.isSaving());
            EXPECT_TRUE(controller.progressIndicator()->isHidden());
            EXPECT_TRUE(controller.saveButton()->isEnabled());
        }
        // Saved once, secret included.
        EXPECT_EQ(ZTIntegrationCenter::shared().integrations().count(account), 1);
        const QVariantMap stored = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
        const ZTIntegrationPtr reread = ZTIntegration::integrationWithDictionary(
            stored.value(account->integrationID()).toMap());
        ASSERT_TRUE(reread);
        EXPECT_EQ(ownerValue(*reread, QStringLiteral("password")), QStringLiteral("s3cret"));

        popover.hide();
        ZTIntegrationCenter::shared().removeIntegration(account);
        ZTKeychainAccess::sharedAccess().setBackend(previous);
    }
}

TEST_F(ZTIntegrationSetupViewControllerTest, enterInAFieldOfTheAddPopoverSavesLikeTheSaveButton)
{
    const QString serviceWithPassword = offeredServiceWithPassword();
    if (serviceWithPassword.isEmpty())
        GTEST_SKIP() << "no service with a password";

    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(key);
        ZTIntegrationSetupViewController &controller = open(serviceWithPassword);
        popover.showRelativeToRect(QRect(100, 100, 20, 20));
        const ZTIntegrationPtr account = controller.currentIntegration();
        QLineEdit *password = nullptr;
        for (const QString &name : {QStringLiteral("username"), QStringLiteral("password")}) {
            password = qobject_cast<QLineEdit *>(controller.setupViewWidget()->fieldForKey(name));
            ASSERT_TRUE(password) << name.toStdString();
            ZTTypeText(*password, QStringLiteral("ada"));
        }
        ZTPressKey(*password, key);
        ZTWaitForBackgroundBlocks();
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return !popover.isVisible(); }));
        EXPECT_EQ(ZTIntegrationCenter::shared().integrations().count(account), 1);
        ZTIntegrationCenter::shared().removeIntegration(account);
    }
}

TEST_F(ZTIntegrationSetupViewControllerTest, savingWaitsWhileANumberFieldRefusesItsText)
{
    const auto [service, key] = offeredServiceWithNumberField();
    ASSERT_FALSE(service.isEmpty());
    struct Way {
        const char *name;
        bool editPopover;
        bool byButton; // else Enter in the field
        bool escape; // the edit popover then closed by Escape, else by a click outside
    };
    for (const Way &way : {Way {"Save in the add popover", false, true, false},
             Way {"Enter in the add popover", false, false, false},
             Way {"Enter in the edit popover, then Escape", true, false, true},
             Way {"Enter in the edit popover, then a click outside", true, false, false}}) {
        SCOPED_TRACE(way.name);
        ZTIntegrationSetupViewController *controller = nullptr;
        if (way.editPopover) {
            controller = new ZTIntegrationEditViewController(
                ZTIntegration::newIntegrationOfClass(service), &popover);
            popover.setContentViewController(controller);
            controller->popoverWillShow();
        } else {
            controller = &open(service);
        }
        popover.showRelativeToRect(QRect(100, 100, 20, 20));
        const ZTIntegrationPtr account = controller->currentIntegration();
        auto *field = qobject_cast<QLineEdit *>(controller->setupViewWidget()->fieldForKey(key));
        ASSERT_TRUE(field);
        const auto typeAndSave = [&](const QString &text) {
            field->selectAll();
            ZTTypeText(*field, text);
            if (way.byButton)
                controller->saveButton()->click();
            else
                ZTPressKey(*field, Qt::Key_Return);
        };
        const QVariant before = ownerValue(*account, key);

        typeAndSave(QStringLiteral("12abc"));
        // The form stays, the refused text picked out for typing over.
        ASSERT_TRUE(popover.isVisible());
        EXPECT_FALSE(controller->isSaving());
        EXPECT_EQ(field->selectedText(), QStringLiteral("12abc"));
        EXPECT_EQ(ownerValue(*account, key), before);

        if (way.editPopover) {
            // Escape gives the edits up, saying nothing; a click outside closes it
            // all the same, and says the text was not kept.
            ZTScriptedAlertAnswerer alerts;
            if (way.escape) {
                ZTPressKey(*field, Qt::Key_Escape);
            } else {
                alerts.enqueueButton(0);
                popover.hide();
                ASSERT_TRUE(
                    ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; }));
                EXPECT_EQ(alerts.shownAlerts().first().messageText,
                    QStringLiteral("The value \"12abc\" was not kept."));
            }
            EXPECT_FALSE(popover.isVisible());
            // The close saves and synchronizes the account in the background, which
            // calls on this thread: waited for as the run's end waits, answering them.
            EXPECT_TRUE(ZTEndBackgroundBlocks(std::chrono::seconds(20)));
            ZTReopenBackgroundBlocksForTesting();
            QCoreApplication::processEvents();
            EXPECT_EQ(alerts.shownAlerts().size(), way.escape ? 0 : 1);
            EXPECT_EQ(ownerValue(*account, key), before);
            continue;
        }
        typeAndSave(QStringLiteral("12.5"));
        ZTWaitForBackgroundBlocks();
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return !popover.isVisible(); }));
        EXPECT_EQ(ownerValue(*account, key), QVariant(12.5));
        EXPECT_EQ(ZTIntegrationCenter::shared().integrations().count(account), 1);
        ZTIntegrationCenter::shared().removeIntegration(account);
    }
}

} // namespace

} // namespace ZTIntegrationSetupViewControllerTestFile
} // namespace
