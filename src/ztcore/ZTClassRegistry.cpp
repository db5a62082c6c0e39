#include "ZTClassRegistry.h"

#include <QMap>
#include <QtDebug>

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registry {
    std::mutex mutex;
    // Ordered by stored name, so listings do not depend on the order of static
    // initialisation.
    std::map<std::type_index, QMap<QString, std::shared_ptr<const void>>> families;
};

// Built on first use: registrars run during static initialisation.
Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

bool ZTClassRegistry::detail::add(
    std::type_index family, const QString &storedName, std::shared_ptr<const void> record)
{
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    auto &classes = shared.families[family];
    if (classes.contains(storedName)) {
        // Static initialisation: too early for the debug log.
        qWarning("Class name %s registered twice; the second class is ignored",
            qUtf8Printable(storedName));
        return false;
    }
    classes.insert(storedName, std::move(record));
    return true;
}

std::shared_ptr<const void> ZTClassRegistry::detail::find(
    std::type_index family, const QString &storedName)
{
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.families.find(family);
    if (found == shared.families.end())
        return nullptr;
    return found->second.value(storedName);
}

QList<std::shared_ptr<const void>> ZTClassRegistry::detail::all(std::type_index family)
{
    Registry &shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.families.find(family);
    if (found == shared.families.end())
        return {};
    return found->second.values();
}
