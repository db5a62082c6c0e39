#include "ZTPostingFakes.h"

#include <QMap>

namespace {

QMap<QString, ZTPostingFake> &registry()
{
    static QMap<QString, ZTPostingFake> fakes;
    return fakes;
}

} // namespace

bool ZTPostingFakes::add(const ZTPostingFake &fake)
{
    registry().insert(fake.service, fake);
    return true;
}

std::optional<ZTPostingFake> ZTPostingFakes::find(const QString &service)
{
    const auto found = registry().constFind(service);
    if (found == registry().cend())
        return std::nullopt;
    return *found;
}

QStringList ZTPostingFakes::names()
{
    return registry().keys();
}
