#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>

// Classes found by their stored name ("Vek.ZTHarvestIntegration"): persisted objects
// keep the name of their class, and a family's factory rebuilds them from it.
// Classes register themselves in their .cpp with ZT_REGISTER_CLASS under the root
// class of their family (ZTIntegration, ZTLogEntry).

// Class-level members that a family wants to reach through the registry, such as the
// display name of a service. A family specialises this before its classes register:
//     template<> struct ZTClassFamilyTraits<ZTIntegration> {
//         struct Members { QString (*integrationName)() = nullptr; };
//         template<typename Derived> static Members membersOf()
//         { return {&Derived::integrationName}; }
//     };
template<typename Base> struct ZTClassFamilyTraits {
    struct Members { };
    template<typename Derived> static Members membersOf() { return {}; }
};

template<typename Base> struct ZTClassRecord {
    QString storedName;
    // An abstract class is listed but not offered (an intermediate base, or a class
    // the program makes itself).
    bool isAbstract = false;
    // The dictionary constructor; empty when the class cannot be made from one.
    std::function<std::shared_ptr<Base>(const QVariantMap &)> makeFromDictionary;
    // The plain constructor (a new object); empty when the class has none.
    std::function<std::shared_ptr<Base>()> makeNew;
    typename ZTClassFamilyTraits<Base>::Members members;
};

enum class ZTClassKind { concrete, abstract };

namespace ZTClassRegistry {

namespace detail {
bool add(std::type_index family, const QString &storedName, std::shared_ptr<const void> record);
std::shared_ptr<const void> find(std::type_index family, const QString &storedName);
QList<std::shared_ptr<const void>> all(std::type_index family);
} // namespace detail

// Registers a class of the family. A second class under a stored name already taken
// in the family is refused (false) and logged: the first one stays.
template<typename Base> bool registerClass(ZTClassRecord<Base> record)
{
    const QString storedName = record.storedName;
    return detail::add(
        typeid(Base), storedName, std::make_shared<const ZTClassRecord<Base>>(std::move(record)));
}

// The class registered under the stored name in the family, or nothing.
template<typename Base> std::optional<ZTClassRecord<Base>> classNamed(const QString &storedName)
{
    const auto record = detail::find(typeid(Base), storedName);
    if (!record)
        return std::nullopt;
    return *static_cast<const ZTClassRecord<Base> *>(record.get());
}

// An object of the named class built from the dictionary; null when the family has
// no such class or the class has no dictionary constructor.
template<typename Base>
std::shared_ptr<Base> makeFromDictionary(const QString &storedName, const QVariantMap &dictionary)
{
    const std::optional<ZTClassRecord<Base>> record = classNamed<Base>(storedName);
    if (!record || !record->makeFromDictionary)
        return nullptr;
    return record->makeFromDictionary(dictionary);
}

} // namespace ZTClassRegistry

// ZTAllSubclasses(of:): every class registered in the family, abstract ones included,
// in the order of their stored names.
template<typename Base> QList<ZTClassRecord<Base>> ZTAllSubclasses()
{
    QList<ZTClassRecord<Base>> records;
    for (const auto &record : ZTClassRegistry::detail::all(typeid(Base)))
        records.append(*static_cast<const ZTClassRecord<Base> *>(record.get()));
    return records;
}

// Registers Derived in the family of Base when constructed: use it through
// ZT_REGISTER_CLASS at namespace scope in the class's .cpp.
template<typename Base, typename Derived> class ZTClassRegistrar {
    static_assert(std::is_base_of_v<Base, Derived>, "a class registers under a base of its own");

public:
    // Cold: each class's copy then sits with the others instead of among its own
    // class's code, so start-up reads a few pages of them rather than some from
    // every service's.
    [[gnu::cold]] explicit ZTClassRegistrar(
        const char *storedName, ZTClassKind kind = ZTClassKind::concrete)
    {
        ZTClassRecord<Base> record;
        record.storedName = QString::fromUtf8(storedName);
        record.isAbstract = kind == ZTClassKind::abstract;
        if constexpr (!std::is_abstract_v<Derived>) {
            if constexpr (std::is_constructible_v<Derived, const QVariantMap &>) {
                record.makeFromDictionary =
                    [](const QVariantMap &dictionary) -> std::shared_ptr<Base> {
                    return std::make_shared<Derived>(dictionary);
                };
            }
            if constexpr (std::is_default_constructible_v<Derived>) {
                record.makeNew = []() -> std::shared_ptr<Base> {
                    return std::make_shared<Derived>();
                };
            }
        }
        record.members = ZTClassFamilyTraits<Base>::template membersOf<Derived>();
        ZTClassRegistry::registerClass<Base>(std::move(record));
    }
};

// Numbered by __COUNTER__, not the line: registrations of files compiled together in one
// unit may stand on the same line.
#define ZT_CLASS_REGISTRAR_NAME_(number) ztClassRegistrar_##number
#define ZT_CLASS_REGISTRAR_NAME(number) ZT_CLASS_REGISTRAR_NAME_(number)

// ZT_REGISTER_CLASS(ZTIntegration, ZTHarvestIntegration, "Vek.ZTHarvestIntegration");
// An optional fourth argument ZTClassKind::abstract marks the class abstract.
#define ZT_REGISTER_CLASS(Base, Derived, ...)                                                      \
    static const ZTClassRegistrar<Base, Derived> ZT_CLASS_REGISTRAR_NAME(__COUNTER__)              \
    {                                                                                              \
        __VA_ARGS__                                                                                \
    }
