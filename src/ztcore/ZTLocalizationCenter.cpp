/*
 * Turns English keys into the user's language through Qt catalogs found in a list of folders. A
 * look-up settles on a localization, gets the catalog for that bundle and localization, and falls
 * back to the key when the catalog or the message is absent. Chosen localizations and loaded
 * catalogs are cached under one mutex, which the public look-ups take and the private helpers
 * expect to be held already. Adding a folder empties both caches.
 */
#include "ZTLocalizationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// "de-AT" and "de_AT" name the same localization; catalogs use the underscore.
QString normalizedIdentifier(const QString &language)
{
    QString identifier = language;
    identifier.replace(u'-', u'_');
    return identifier;
}

// The keys are English: every English localization shows them as they are.
bool isEnglish(const QString &identifier)
{
    // The underscore keeps a three-letter code that starts with "en" from passing as English.
    return identifier == u"en" || identifier.startsWith(u"en_");
}

} // namespace

ZTLocalizationCenter &ZTLocalizationCenter::shared()
{
    // Never destroyed: a background write that ends after main() (preferences
    // saved late, telling the user why) still looks up its message.
    static auto *center = new ZTLocalizationCenter;
    return *center;
}

ZTLocalizationCenter::ZTLocalizationCenter() = default;
ZTLocalizationCenter::~ZTLocalizationCenter() = default;

QString ZTLocalizationCenter::localizedString(
    const QString &key, const QString &localization, const QString &bundle)
{
    // Settled before the lock is taken: localizationIdentifier() locks the same mutex, which is
    // not recursive.
    const QString identifier = localization.isEmpty() ? localizationIdentifier(bundle)
                                                      : normalizedIdentifier(localization);
    std::lock_guard lock(m_mutex);
    // The cache owns the catalog, so the lock stays until translate() is done:
    // addTranslationsDirectory() on another thread could otherwise delete it in mid-use.
    QTranslator *catalog = translator(bundle, identifier);
    if (!catalog)
        return key;
    const QString translation =
        catalog->translate(bundle.toUtf8().constData(), key.toUtf8().constData());
    return translation.isEmpty() ? key : translation;
}

QString ZTLocalizationCenter::localizationIdentifier(const QString &bundle)
{
    const QLocale locale;
    std::lock_guard lock(m_mutex);
    // Asked for every title of a menu: the answer holds while the locale and
    // the catalog folders stay.
    const auto known = m_identifiers.constFind(bundle);
    if (known != m_identifiers.cend() && known->first == locale)
        return known->second;
    const QString identifier = chooseIdentifier(bundle, locale);
    m_identifiers.insert(bundle, {locale, identifier});
    return identifier;
}

QString ZTLocalizationCenter::chooseIdentifier(const QString &bundle, const QLocale &locale)
{
    for (const QString &language : locale.uiLanguages()) {
        QString identifier = normalizedIdentifier(language);
        // "de_AT" falls back to "de" before the next preferred language.
        while (!identifier.isEmpty()) {
            // English ends the search without needing a catalog, so a French catalog is not used
            // when the user lists English before French.
            if (isEnglish(identifier))
                return QStringLiteral("en");
            if (translator(bundle, identifier))
                return identifier;
            // "zh_Hant_TW" is tried first, then "zh_Hant", then "zh"; with no underscore left the
            // identifier becomes empty and the next language follows.
            const qsizetype cut = identifier.lastIndexOf(u'_');
            identifier = cut > 0 ? identifier.left(cut) : QString();
        }
    }
    return QStringLiteral("en");
}

void ZTLocalizationCenter::addTranslationsDirectory(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // The folder added last is searched first. Both caches go because a catalog noted as absent,
    // or a language chosen without it, may now come out differently.
    m_addedDirectories.prepend(path);
    m_translators.clear();
    m_identifiers.clear();
}

QStringList ZTLocalizationCenter::translationsDirectories() const
{
    std::lock_guard lock(m_mutex);
    return searchDirectories();
}

QStringList ZTLocalizationCenter::searchDirectories() const
{
    QStringList directories = m_addedDirectories;
    // applicationDirPath() needs the application object; before it exists, just the added folders
    // and the resources are searched.
    if (QCoreApplication::instance()) {
        const QString program = QCoreApplication::applicationDirPath();
        directories << QDir::cleanPath(program + QStringLiteral("/../share/vek/translations"))
                    << program + QStringLiteral("/translations");
    }
    directories << QStringLiteral(":/translations");
    return directories;
}

QTranslator *ZTLocalizationCenter::translator(const QString &bundle, const QString &localization)
{
    const QString name = bundle + u'_' + localization;
    const auto cached = m_translators.constFind(name);
    if (cached != m_translators.constEnd())
        return cached->get();
    std::shared_ptr<QTranslator> loaded;
    const QString file = catalogFile(bundle, localization);
    if (!file.isEmpty()) {
        loaded = std::make_shared<QTranslator>();
        if (!loaded->load(file))
            loaded.reset();
    }
    // A null entry is stored too, so an absent or unreadable catalog costs one search of the
    // folders rather than one per text.
    m_translators.insert(name, loaded);
    return loaded.get();
}

QString ZTLocalizationCenter::catalogFile(const QString &bundle, const QString &localization) const
{
    const QString fileName = bundle + u'_' + localization + QStringLiteral(".qm");
    for (const QString &directory : searchDirectories()) {
        const QString path = directory + u'/' + fileName;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// Makes one pass over the format, so a percent sign inside an argument is never taken for a
// placeholder. With the one argument "3", "%d of %@ (50%%)" becomes "3 of %@ (50%)".
QString ZTLocalizationCenter::fillPlaceholders(const QString &format, const QStringList &arguments)
{
    QString text;
    text.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype position = 0; position < format.size(); ++position) {
        const QChar character = format.at(position);
        if (character != u'%' || position + 1 >= format.size()) {
            text += character;
            continue;
        }
        const QChar conversion = format.at(position + 1);
        if (conversion == u'%') {
            text += u'%';
            ++position;
        } else if ((conversion == u'@' || conversion == u'i' || conversion == u'd')
            && next < arguments.size()) {
            text += arguments.at(next++);
            ++position;
        } else {
            text += character;
        }
    }
    return text;
}
