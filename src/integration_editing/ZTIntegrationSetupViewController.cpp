#include "ZTIntegrationSetupViewController.h"

#include "ZTIntegrationListPopUpButton.h"
#include "ZTSetupViewWidget.h"

#include "core/ZTLocalized.h"
#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTIntegrationSaveButton.h"
#include "ui_elements/ZTPopover.h"
#include "ztcore/ZTBlocks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

ZTIntegrationSetupViewController::ZTIntegrationSetupViewController(
    ZTIntegrationPtr integration, ZTPopover *popover, QWidget *parent)
    : QWidget(parent)
    , m_currentIntegration(std::move(integration))
    , m_popover(popover)
{
    setObjectName(QStringLiteral("ZTIntegrationSetupViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_integrationPopUpTextField = new QLabel(ZTLocalized(QStringLiteral("Service:")), this);
    m_integrationPopUp = new ZTIntegrationListPopUpButton(this);
    auto *top = new QHBoxLayout;
    top->addWidget(m_integrationPopUpTextField);
    top->addWidget(m_integrationPopUp, 1);
    layout->addLayout(top);

    m_subview = new QWidget(this);
    m_subview->setObjectName(QStringLiteral("setupArea"));
    auto *area = new QVBoxLayout(m_subview);
    area->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_subview);

    m_skippedProjectsWarningTextField = new QLabel(this);
    m_skippedProjectsWarningTextField->setObjectName(QStringLiteral("skippedProjectsWarning"));
    m_skippedProjectsWarningTextField->setWordWrap(true);
    m_skippedProjectsWarningTextField->setFixedWidth(int(ZTSetupView::width));
    layout->addWidget(m_skippedProjectsWarningTextField);

    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(40);
    m_progressIndicator->hide();
    auto *saveButton = new ZTIntegrationSaveButton(this);
    saveButton->setTag(0);
    m_saveButton = saveButton;
    m_saveButton->setDefault(true);
    auto *cancelButton = new ZTIntegrationSaveButton(this);
    cancelButton->setTag(1);
    m_cancelButton = cancelButton;
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(m_progressIndicator);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_cancelButton);
    m_buttonRow->addWidget(m_saveButton);
    layout->addLayout(m_buttonRow);

    connect(m_integrationPopUp, &QComboBox::activated, this, [this] { changeIntegration(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    if (m_popover) {
        // The popover may outlive this controller until its next content.
        m_popover->setShouldClose(
            [self = QPointer(this)] { return !self || self->popoverShouldClose(); });
        connect(m_popover, &ZTPopover::didClose, this, [this] { popoverWillClose(); });
    }
}

void ZTIntegrationSetupViewController::setCurrentIntegration(ZTIntegrationPtr integration)
{
    m_currentIntegration = std::move(integration);
}

void ZTIntegrationSetupViewController::changeIntegration()
{
    const QString className = m_integrationPopUp->selectedClassName();
    if (className.isEmpty())
        return;
    // The same service keeps its form and what was typed into it.
    if (m_setupViewWidget && m_currentIntegration
        && m_currentIntegration->storedClassName() == className)
        return;
    if (auto fresh = ZTIntegration::newIntegrationOfClass(className)) {
        discardUnsavedIntegration();
        m_currentIntegration = std::move(fresh);
    }
    removeSetupView();
    installSetupView();
}

void ZTIntegrationSetupViewController::installSetupView()
{
    m_setupViewWidget = new ZTSetupViewWidget(m_currentIntegration, m_subview);
    connect(m_setupViewWidget, &ZTSetupViewWidget::layoutChanged, this,
        &ZTIntegrationSetupViewController::fitPopover);
    m_subview->layout()->addWidget(m_setupViewWidget);
    // A layout shows a new child only later; the size taken now must count it.
    m_setupViewWidget->show();
    // Only a service that leaves projects out says so, in its own words.
    const QString note = m_currentIntegration->unlistedProjectsNote();
    m_skippedProjectsWarningTextField->setText(note);
    m_skippedProjectsWarningTextField->setVisible(!note.isEmpty());
    fitPopover();
    recalculateKeyViewLoop();
}

void ZTIntegrationSetupViewController::recalculateKeyViewLoop()
{
    // Widgets take Tab in the order they were made, and the form comes last:
    // Tab follows the screen instead, the form's controls top to bottom.
    QList<QWidget *> controls;
    if (m_setupViewWidget) {
        for (QWidget *child : m_setupViewWidget->findChildren<QWidget *>()) {
            // Not a pop-up's list, a window of its own.
            if ((child->focusPolicy() & Qt::TabFocus) && child->window() == window())
                controls.append(child);
        }
        const auto place = [this](const QWidget *control) {
            return control->mapTo(m_setupViewWidget, QPoint(0, 0));
        };
        std::stable_sort(controls.begin(), controls.end(), [&](QWidget *a, QWidget *b) {
            const QPoint atA = place(a);
            const QPoint atB = place(b);
            return atA.y() != atB.y() ? atA.y() < atB.y() : atA.x() < atB.x();
        });
    }
    controls.append(m_cancelButton);
    controls.append(m_saveButton);
    QWidget *previous = m_integrationPopUp;
    for (QWidget *control : std::as_const(controls)) {
        setTabOrder(previous, control);
        previous = control;
    }
}

void ZTIntegrationSetupViewController::removeSetupView()
{
    delete m_setupViewWidget.data();
    m_setupViewWidget = nullptr;
}

void ZTIntegrationSetupViewController::fitPopover()
{
    // The layouts have not seen the new form yet: they are asked afresh.
    m_subview->layout()->invalidate();
    m_subview->updateGeometry();
    const QSize wanted = sizeHint();
    resize(wanted);
    if (m_popover)
        m_popover->setContentSize(wanted);
}

void ZTIntegrationSetupViewController::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // A hidden Save (the edit popover) saves by closing; a disabled one waits.
    if (enter && plain && (m_saveButton->isHidden() || m_saveButton->isEnabled())) {
        event->accept();
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ZTIntegrationSetupViewController::save()
{
    if (m_saving || holdsRefusedNumber())
        return;
    setSaving(true);
    const ZTIntegrationPtr integration = m_currentIntegration;
    m_saved = true;
    // Storing the secrets may wait on the keychain (it can prompt): never on
    // this thread. The controller may be gone when the account is stored.
    ZTPerformBlockAsync([integration, self = QPointer(this)] {
        const auto finish = [&] {
            ZTPerformBlockOnMainThreadAsync([integration, self] {
                integration->releaseSetupView();
                if (self)
                    self->didSave();
            });
        };
        try {
            ZTIntegrationCenter::shared().addIntegration(integration);
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

bool ZTIntegrationSetupViewController::holdsRefusedNumber()
{
    // Saved now, the account would keep the number the field held before its
    // text, not the text it shows: the field says so instead.
    return m_setupViewWidget && m_setupViewWidget->focusRefusedNumberField();
}

void ZTIntegrationSetupViewController::setSaving(bool saving)
{
    m_saving = saving;
    m_progressIndicator->setVisible(saving);
    for (QWidget *control :
        {static_cast<QWidget *>(m_integrationPopUp), static_cast<QWidget *>(m_saveButton),
            static_cast<QWidget *>(m_cancelButton), m_subview})
        control->setEnabled(!saving);
}

void ZTIntegrationSetupViewController::didSave()
{
    setSaving(false);
    // The popover may show another controller by now.
    if (m_popover && m_popover->contentViewController() == this)
        m_popover->hide();
}

void ZTIntegrationSetupViewController::cancel()
{
    if (m_popover)
        m_popover->hide();
}

bool ZTIntegrationSetupViewController::popoverShouldClose()
{
    // Escape or a click elsewhere gives the new account up, as Cancel does;
    // not while it is being stored.
    return !m_saving;
}

void ZTIntegrationSetupViewController::popoverWillShow()
{
    changeIntegration();
}

void ZTIntegrationSetupViewController::discardUnsavedIntegration()
{
    if (m_saved)
        return;
    if (auto oauth = std::dynamic_pointer_cast<ZTOAuth2BasedIntegration>(m_currentIntegration))
        oauth->discardAuthorization();
}

void ZTIntegrationSetupViewController::popoverWillClose()
{
    discardUnsavedIntegration();
    removeSetupView();
    if (m_currentIntegration)
        m_currentIntegration->releaseSetupView();
}
