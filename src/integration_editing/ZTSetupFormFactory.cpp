/*
 * Makes the widgets of a setup form, either from a compiled Designer form found by name or from a
 * list of settings. The overloads taking a ZTSetupView::Form try the name first and fall back to
 * the settings, so a drawn form wins when both exist. For a settings form, createSettingsForm
 * makes a caption and a control for the settings in turn, then decides which captions fit beside
 * their controls, and only then builds the layout. Nothing here reads or stores account values:
 * the object names given to the controls are what ZTSetupViewWidget later binds by.
 */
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
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace {

using Maker = std::function<void(QWidget *)>;

// Like the drawn forms: no margins, checkboxes and pop-ups 6 apart, a caption
// 4 above its control.
constexpr int kControlSpacing = 6;
constexpr int kCaptionSpacing = 4;
// A caption beside its control, and the least a field beside one keeps.
constexpr int kBesideSpacing = 8;
constexpr int kMinimumFieldWidth = 120;

// The name is the key with "Label" added, so a search for the key finds the control and not its
// caption. ZTSetupViewWidget looks up "usernameLabel" this way to replace its words.
QWidget *caption(const ZTIntegrationSetting &setting, QWidget *parent)
{
    auto *label = new ZTIntegrationSetupLabelTextField(parent);
    label->setObjectName(setting.key + QLatin1String("Label"));
    label->setText(ZTIntegrationSetupLabelTextField::caption(ZTLocalized(setting.caption)));
    return label;
}

QWidget *control(const ZTIntegrationSetting &setting, QWidget *parent)
{
    switch (setting.kind) {
    case ZTIntegrationSetting::Kind::boolean:
        return new ZTSetupCheckBox(ZTLocalized(setting.caption), parent);
    // Each item carries its normalized value as data. ZTSetupViewWidget stores that data when the
    // user picks the item, and searches for it to select the item again.
    case ZTIntegrationSetting::Kind::choice: {
        auto *popUp = new QComboBox(parent);
        for (const ZTIntegrationSettingOption &option : setting.options)
            popUp->addItem(ZTLocalized(option.caption), setting.normalized(option.value));
        return popUp;
    }
    case ZTIntegrationSetting::Kind::text:
    case ZTIntegrationSetting::Kind::number: {
        // Text and number share one widget type; the property alone tells them apart, and
        // ZTSetupViewWidget checks it before parsing what is typed.
        auto *field = new ZTIntegrationTextField(parent);
        if (setting.kind == ZTIntegrationSetting::Kind::number)
            field->setProperty(ZTSetupFormFactory::numberFieldProperty, true);
        return field;
    }
    }
    return nullptr;
}

// The Form object may go out of scope after setupUi: it only holds pointers, while the widgets it
// made belong to the given widget.
template<typename Form> Maker maker()
{
    return [](QWidget *widget) {
        Form form;
        form.setupUi(widget);
    };
}

const QMap<QString, Maker> &forms()
{
    // Built on the first call and kept. QMap sorts its keys, so formNames lists the names in that
    // order, not in the order written here.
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
    // hasForm(form) must accept the same cases as this, because missingForms reports by it what
    // could not be created.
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
    struct Row {
        QWidget *caption = nullptr;
        QWidget *control = nullptr;
    };
    // The list must not grow or be copied once beside is filled: beside points into it, and the
    // layout loop recognises a row by its address.
    QList<Row> rows;
    for (const ZTIntegrationSetting &setting : settings) {
        Row row;
        // A checkbox carries its caption; a pop-up may go without one.
        if (setting.kind != ZTIntegrationSetting::Kind::boolean && !setting.caption.isEmpty())
            row.caption = caption(setting, form);
        row.control = control(setting, form);
        row.control->setObjectName(setting.key);
        if (!setting.toolTip.isEmpty())
            row.control->setToolTip(ZTLocalized(setting.toolTip));
        rows.append(row);
    }

    // A caption stands beside its control, the captions in one column, where
    // the control keeps the room it needs; else above it. A line less for each:
    // the tallest forms must fit a small screen.
    QList<Row *> beside;
    for (Row &row : rows) {
        if (row.caption)
            beside.append(&row);
    }
    // The widest caption goes above first: the column is as wide as it.
    std::stable_sort(beside.begin(), beside.end(), [](const Row *a, const Row *b) {
        return a->caption->sizeHint().width() > b->caption->sizeHint().width();
    });
    // A field can shrink, so it counts with its fixed minimum; a pop-up or other control counts
    // with its size hint.
    const auto fitsBeside = [](const Row *row, int column) {
        const bool field = qobject_cast<QLineEdit *>(row->control);
        const int needed = field ? kMinimumFieldWidth : row->control->sizeHint().width();
        return column + kBesideSpacing + needed <= int(ZTSetupView::width);
    };
    // All remaining rows share one column, so one wide pop-up can push out a caption that would
    // fit its own control. Say the form is 300 wide and captions of 200, 150 and 90 stand by
    // fields: 200 + 8 + 120 is 328, so the first goes above; 150 + 8 + 120 is 278, so the others
    // stay in a column of 150. Each round drops one caption, so the loop ends, at worst with none
    // beside.
    while (!beside.isEmpty()) {
        const int column = beside.first()->caption->sizeHint().width();
        if (std::all_of(beside.cbegin(), beside.cend(),
                [&](const Row *row) { return fitsBeside(row, column); }))
            break;
        beside.removeFirst();
    }
    const int column = beside.isEmpty() ? 0 : beside.first()->caption->sizeHint().width();

    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool first = true;
    for (const Row &row : std::as_const(rows)) {
        // The gap goes before each row but the first, so the form has no empty strip at either
        // end.
        if (!first)
            layout->addSpacing(kControlSpacing);
        first = false;
        if (row.caption && beside.contains(&row)) {
            auto *line = new QHBoxLayout;
            line->setSpacing(kBesideSpacing);
            // The common width lines the controls up, however short the caption.
            row.caption->setFixedWidth(column);
            line->addWidget(row.caption, 0, Qt::AlignVCenter);
            line->addWidget(row.control, 1);
            layout->addLayout(line);
            continue;
        }
        if (row.caption) {
            layout->addWidget(row.caption);
            layout->addSpacing(kCaptionSpacing);
        }
        layout->addWidget(row.control);
    }
    // The height is taken from the finished layout, and activate() then places the controls at
    // once instead of at the first show.
    form->resize(int(ZTSetupView::width), form->sizeHint().height());
    layout->activate();
    return form;
}
