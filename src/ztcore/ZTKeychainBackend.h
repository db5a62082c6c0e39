#pragma once

#include <QString>

#include <optional>

// Where ZTKeychainAccess keeps its secrets. One item per (user name, account)
// pair; saving replaces the item. Implementations never log a secret.
class ZTKeychainBackend {
public:
    virtual ~ZTKeychainBackend() = default;

    virtual bool save(const QString &password, const QString &username, const QString &account) = 0;
    virtual std::optional<QString> password(const QString &username, const QString &account) = 0;
    // True when no such item is left (also when there was none).
    virtual bool remove(const QString &username, const QString &account) = 0;
};
