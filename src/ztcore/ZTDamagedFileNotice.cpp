/*
 * Puts together the text of a notice from up to three paragraphs. details() picks the case and
 * hands its words to keptAside() or leftInPlace(), which both end with location() and leave the
 * layout to joined().
 */
#include "ZTDamagedFileNotice.h"

#include "ZTLocalizationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

QString localized(const QString &key)
{
    return ZTLocalizationCenter::shared().localizedString(key);
}

QString joined(const QString &lost, const QString &whatToDo, const QString &where)
{
    // An empty part is left out, so it causes no extra blank lines between the others.
    QStringList paragraphs;
    for (const QString &paragraph : {lost, whatToDo, where}) {
        if (!paragraph.isEmpty())
            paragraphs.append(paragraph);
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

QString ZTDamagedFileNotice::details(
    const Loss &loss, const std::optional<QString> &keptAt, bool unreadable, const QString &path)
{
    // A kept copy decides first, whatever unreadable says, because the file is then no longer at
    // path.
    if (keptAt)
        return keptAside(loss.keptAside, loss.whatToDo, *keptAt);
    if (unreadable)
        return leftInPlace(loss.unreadable,
            localized(QStringLiteral("Make sure that you can read the file (it may belong to "
                                     "another user), then start Vek again.")),
            path);
    return leftInPlace(loss.unmovable,
        localized(QStringLiteral("Move the file out of its folder, then start Vek again.")), path);
}

QString ZTDamagedFileNotice::keptAside(
    const QString &lost, const QString &whatToDo, const QString &keptPath)
{
    return joined(lost, whatToDo,
        localized(QStringLiteral("The damaged file is kept as")) + QLatin1Char('\n')
            + location(keptPath));
}

QString ZTDamagedFileNotice::leftInPlace(
    const QString &lost, const QString &whatToDo, const QString &path)
{
    return joined(lost, whatToDo,
        localized(QStringLiteral("The file is")) + QLatin1Char('\n') + location(path));
}

QString ZTDamagedFileNotice::location(const QString &path)
{
    const QFileInfo file(path);
    // Both paths are cleaned, so a trailing slash or a ".." cannot spoil the comparison below.
    QString folder = QDir::cleanPath(file.absolutePath());
    // With the home /home/user, /home/user/data becomes ~/data, while /home/user2 stays as it is
    // because the test includes the slash. A home of "/" is left out, or the root folder would be
    // shown as "~".
    const QString home = QDir::cleanPath(QDir::homePath());
    // The user looks for it in a file manager, which starts at home.
    if (home != QLatin1String("/") && (folder == home || folder.startsWith(home + u'/')))
        folder = QLatin1Char('~') + folder.mid(home.size());
    return file.fileName() + QLatin1Char('\n') + localized(QStringLiteral("in the folder"))
        + QLatin1Char('\n') + folder;
}
