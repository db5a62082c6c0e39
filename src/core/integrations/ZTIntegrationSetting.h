#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One choice of a pop-up setting: the value stored and the text shown.
struct ZTIntegrationSettingOption {
    QVariant value;
    QString caption;
    bool operator==(const ZTIntegrationSettingOption &) const = default;
};

// A setting a service declares in its table: the key the setup form binds, the
// key of the stored entry, its value for a new account and how the form shows it.
// The base classes read, write, bind and show every declared setting, so a
// service keeps only its table and typed getters.
//
// Values are bool (boolean), qint64 or QString (choice, as its options' values),
// QString (text) and double (number).
struct ZTIntegrationSetting {
    enum class Kind { boolean, choice, text, number };

    QString key;
    QString storedKey;
    // A new account's value.
    QVariant defaultValue;
    Kind kind = Kind::boolean;
    // The checkbox's title, or the caption above a pop-up or a field.
    QString caption;
    // A choice's values, in the pop-up's order.
    QList<ZTIntegrationSettingOption> options = {};
    QString toolTip = {};
    // What an entry without the key gives; unset, what the dictionary readers
    // give for a missing key (false, 0, "").
    std::optional<QVariant> missingValue = std::nullopt;
    // What a choice reads for a value none of its options has; unset, the
    // missing value when it is an option, else the first option.
    std::optional<QVariant> unlistedValue = std::nullopt;
    // The server answers differently once it changes: cached session data
    // (tokens, user ids) is dropped.
    bool dropsSessionData = false;

    bool operator==(const ZTIntegrationSetting &) const = default;

    // The value stored in an entry, as the account holds it.
    QVariant read(const QVariantMap &dictionary) const;
    // The value as the account holds it, from what code or a form hands in.
    QVariant normalized(const QVariant &value) const;
    // A choice whose values are texts rather than numbers.
    bool hasTextChoices() const;
};

using ZTIntegrationSettings = QList<ZTIntegrationSetting>;

// A declared setting's key with the type code reads it as: bool, qint64, QString,
// double, or an enumeration whose raw values are the choice's values.
template<typename T> struct ZTSettingKey {
    QString key;
};
