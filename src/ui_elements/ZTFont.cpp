/*
 * Turns a design name into a usable font in two steps: the weight is split off the end of the
 * name, then the remaining family is matched against the installed ones. Each family's answer is
 * cached for the life of the process behind a mutex.
 */
#include "ZTFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

namespace {

struct NamedStyle {
    QString family;
    QFont::Weight weight = QFont::Normal;
};

// The endings include their leading space, so "Helvetica Neue Medium" becomes "Helvetica Neue"
// with Medium weight. A name without a listed ending is taken whole as a family of normal weight.
NamedStyle splitStyle(const QString &name)
{
    static const QList<std::pair<QString, QFont::Weight>> endings {
        {QStringLiteral(" Bold"), QFont::Bold},
        {QStringLiteral(" Medium"), QFont::Medium},
        {QStringLiteral(" Light"), QFont::Light},
    };
    for (const auto &[ending, weight] : endings) {
        if (name.endsWith(ending))
            return {name.chopped(ending.size()), weight};
    }
    return {name, QFont::Normal};
}

} // namespace

QString ZTFont::substituteFamily(const QString &family)
{
    static QMutex mutex;
    // Fallback results are stored too, so a family installed after its first lookup is not noticed
    // until a restart.
    static QHash<QString, QString> chosen;
    QMutexLocker locker(&mutex);
    if (const auto found = chosen.constFind(family); found != chosen.constEnd())
        return *found;

    // Families that several foundries provide are listed as "Nimbus Sans [urw]".
    QStringList installed;
    for (const QString &name : QFontDatabase::families()) {
        const qsizetype foundry = name.indexOf(QLatin1String(" ["));
        installed.append(foundry < 0 ? name : name.left(foundry));
    }
    // The order is the preference: the requested family comes first and wins if it is installed.
    QStringList candidates {family};
    if (family.startsWith(QLatin1String("Helvetica")))
        candidates << QStringLiteral("Helvetica") << QStringLiteral("Nimbus Sans")
                   << QStringLiteral("TeX Gyre Heros") << QStringLiteral("Liberation Sans")
                   << QStringLiteral("Arimo");
    QString result;
    for (const QString &candidate : std::as_const(candidates)) {
        if (installed.contains(candidate, Qt::CaseInsensitive)) {
            result = candidate;
            break;
        }
    }
    if (result.isEmpty())
        result = QApplication::font().family();
    chosen.insert(family, result);
    return result;
}

QFont ZTFont::named(const QString &name, qreal pixelSize)
{
    const NamedStyle style = splitStyle(name);
    QFont font(substituteFamily(style.family));
    // Qt needs a pixel size above zero, so 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(style.weight);
    return font;
}

QFont ZTFont::smallSystemFont(bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(smallControlPixelSize));
    font.setBold(bold);
    return font;
}
