#include "ZTSetupFormFactory.h"

#include "ui_APITokenAuthentication.h"
#include "ui_AddressBased.h"
#include "ui_Generic.h"
#include "ui_JIRA.h"
#include "ui_OAuth2Authentication.h"
#include "ui_Redmine.h"
#include "ui_UserPasswordAPITokenAuthentication.h"
#include "ui_UserPasswordAuthentication.h"
#include "ui_UsernameAPITokenAuthentication.h"

#include <QMap>
#include <QWidget>

#include <functional>

namespace {

using Maker = std::function<void(QWidget *)>;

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
        {QStringLiteral("Generic"), maker<Ui::Generic>()},
        {QStringLiteral("JIRA"), maker<Ui::JIRA>()},
        {QStringLiteral("Redmine"), maker<Ui::Redmine>()},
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
