#include "ZTSetupFormFactory.h"

#include "ZTIntegrationSetupLabelTextField.h"
#include "ZTIntegrationTextField.h"
#include "ZTSetupCheckBox.h"

#include "core/ZTLocalized.h"

#include "ui_APITokenAuthentication.h"
#include "ui_AddressBased.h"
#include "ui_OAuth2Authentication.h"
#include "ui_UserPasswordAPITokenAuthentication.h"
#include "ui_UserPasswordAuthentication.h"
#include "ui_UsernameAPITokenAuthentication.h"

#include <QComboBox>
#include <QMap>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace {

using Maker = std::function<void(QWidget *)>;

// Like the drawn forms: no margins, checkboxes and pop-ups 6 apart, a caption
// 4 above its control.
constexpr int kControlSpacing = 6;
constexpr int kCaptionSpacing = 4;

QWidget *caption(const ZTIntegrationSetting &setting, QWidget *parent)
{
    auto *label = new ZTIntegrationSetupLabelTextField(parent);
    label->setObjectName(setting.key + QLatin1String("Label"));
    label->setText(ZTLocalized(setting.caption));
    return label;
}

QWidget *control(const ZTIntegrationSetting &setting, QWidget *parent)
{
    switch (setting.kind) {
    case ZTIntegrationSetting::Kind::boolean:
        return new ZTSetupCheckBox(ZTLocalized(setting.caption), parent);
    case ZTIntegrationSetting::Kind::choice: {
        auto *popUp = new QComboBox(parent);
        for (const ZTIntegrationSettingOption &option : setting.options)
            popUp->addItem(ZTLocalized(option.caption), setting.normalized(option.value));
        return popUp;
    }
    case ZTIntegrationSetting::Kind::text:
    case ZTIntegrationSetting::Kind::number: {
        auto *field = new ZTIntegrationTextField(parent);
        if (setting.kind == ZTIntegrationSetting::Kind::number)
            field->setProperty(ZTSetupFormFactory::numberFieldProperty, true);
        return field;
    }
    }
    return nullptr;
}

template<typename Form> Maker maker()
{
    return [](QWidget *widget) {
        Form form;
        form.setupUi(widget);
    };
}

const QMap<QString, Maker> &forms()
{
    static const QMap<QString, Maker> table {
        {QStringLiteral("AddressBased"), maker<Ui::AddressBased>()},
        {QStringLiteral("OAuth2Authentication"), maker<Ui::OAuth2Authentication>()},
        {QStringLiteral("UserPasswordAuthentication"), maker<Ui::UserPasswordAuthentication>()},
        {QStringLiteral("APITokenAuthentication"), maker<Ui::APITokenAuthentication>()},
        {QStringLiteral("UsernameAPITokenAuthentication"),
            maker<Ui::UsernameAPITokenAuthentication>()},
        {QStringLiteral("UserPasswordAPITokenAuthentication"),
            maker<Ui::UserPasswordAPITokenAuthentication>()},
    };
    return table;
}

} // namespace

QWidget *ZTSetupFormFactory::createForm(const QString &name, QWidget *parent)
{
    const auto found = forms().constFind(name);
    if (found == forms().constEnd())
        return nullptr;
    auto *widget = new QWidget(parent);
    (*found)(widget);
    return widget;
}

bool ZTSetupFormFactory::hasForm(const QString &name)
{
    return forms().contains(name);
}

QStringList ZTSetupFormFactory::formNames()
{
    return forms().keys();
}

const char *const ZTSetupFormFactory::numberFieldProperty = "ztNumberField";

QWidget *ZTSetupFormFactory::createForm(const ZTSetupView::Form &form, QWidget *parent)
{
    if (hasForm(form.name))
        return createForm(form.name, parent);
    if (form.settings.isEmpty())
        return nullptr;
    return createSettingsForm(form.name, form.settings, parent);
}

bool ZTSetupFormFactory::hasForm(const ZTSetupView::Form &form)
{
    return hasForm(form.name) || !form.settings.isEmpty();
}

QWidget *ZTSetupFormFactory::createSettingsForm(
    const QString &name, const ZTIntegrationSettings &settings, QWidget *parent)
{
    auto *form = new QWidget(parent);
    form->setObjectName(name);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const ZTIntegrationSetting &setting : settings) {
        if (!first)
            layout->addSpacing(kControlSpacing);
        first = false;
        // A checkbox carries its caption; a pop-up may go without one.
        if (setting.kind != ZTIntegrationSetting::Kind::boolean && !setting.caption.isEmpty()) {
            layout->addWidget(caption(setting, form));
            layout->addSpacing(kCaptionSpacing);
        }
        QWidget *widget = control(setting, form);
        widget->setObjectName(setting.key);
        if (!setting.toolTip.isEmpty())
            widget->setToolTip(ZTLocalized(setting.toolTip));
        layout->addWidget(widget);
    }
    form->resize(int(ZTSetupView::width), form->sizeHint().height());
    layout->activate();
    return form;
}
