#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>

class QTranslator;

// The program's own texts.
inline const QString ZTMainBundle = QStringLiteral("vek");

// User-visible texts by their English text. Translations are Qt catalogs named
// "<bundle>_<localization>.qm" ("vek_de.qm", "vek_pt_BR.qm") whose messages use the
// bundle name as context; dropping a catalog into a translations folder adds a
// language. The English key comes back when there is no translation.
//
// Folders searched, first match wins: those added with addTranslationsDirectory(),
// <prefix>/share/vek/translations beside the installed program, "translations" next
// to the program in the build, and the resource folder ":/translations".
class ZTLocalizationCenter {
public:
    static ZTLocalizationCenter &shared();

    ZTLocalizationCenter();
    ~ZTLocalizationCenter();
    ZTLocalizationCenter(const ZTLocalizationCenter &) = delete;
    ZTLocalizationCenter &operator=(const ZTLocalizationCenter &) = delete;

    // The text for the key in the localization ("de"; empty: the bundle's
    // localizationIdentifier()). Thread-safe.
    QString localizedString(
        const QString &key, const QString &localization = {}, const QString &bundle = ZTMainBundle);

    // The localization the bundle is shown in: the first of the user's interface
    // languages (QLocale().uiLanguages()) that has a catalog of the bundle, "de_AT"
    // also matching a "de" catalog; "en" when an English one comes first or none
    // has a catalog.
    QString localizationIdentifier(const QString &bundle = ZTMainBundle);

    // Searched before the standard folders.
    void addTranslationsDirectory(const QString &path);
    QStringList translationsDirectories() const;

    // Fills the placeholders "%@", "%i" and "%d" of a format in order with the
    // arguments; "%%" is a percent sign. Placeholders without an argument stay.
    static QString fillPlaceholders(const QString &format, const QStringList &arguments);

private:
    QTranslator *translator(const QString &bundle, const QString &localization);
    QString chooseIdentifier(const QString &bundle, const QLocale &locale);
    QString catalogFile(const QString &bundle, const QString &localization) const;
    QStringList searchDirectories() const;

    mutable std::mutex m_mutex;
    QStringList m_addedDirectories;
    // Loaded catalogs by "<bundle>_<localization>"; null when there is none.
    QHash<QString, std::shared_ptr<QTranslator>> m_translators;
    // The chosen localization by bundle, with the locale it was chosen for.
    QHash<QString, std::pair<QLocale, QString>> m_identifiers;
};
