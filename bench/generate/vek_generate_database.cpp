// Writes the benchmarks' 50k-node accounts database where the program reads it,
// so the program's start-up, menus and memory can be measured by hand:
//   HOME=$(mktemp -d) vek_generate_database && HOME=... vek
// With --small it writes a database of the same shape cut down to 2 accounts
// and 78 nodes each (3 projects of 5 tasks of 4 issues), for start-up measurements.
// With --huge-name N the first project's name is N characters long, of words,
// accents and ampersands, as a careless service might send; --huge-words TEXT
// gives the words it repeats instead.
// The accounts are generic ones on an address nobody answers.

#include "ZTGeneratedDatabase.h"

#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

const QString kSubprojects = QStringLiteral("QVIntegrationProjectSubprojects");

// Keeps the first widths[0] projects, of each the first widths[1] children, ...;
// returns how many nodes are left.
int prune(QVariantList &projects, const QList<int> &widths)
{
    projects = projects.mid(0, widths.value(0));
    int count = 0;
    for (QVariant &project : projects) {
        QVariantMap node = project.toMap();
        QVariantList children = node.value(kSubprojects).toList();
        count += 1 + prune(children, widths.mid(1));
        node.insert(kSubprojects, children);
        project = node;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vek"));
    QStringList arguments = application.arguments().mid(1);
    const bool small = arguments.removeAll(QStringLiteral("--small")) > 0;
    qsizetype hugeName = 0;
    const qsizetype hugeAt = arguments.indexOf(QStringLiteral("--huge-name"));
    if (hugeAt >= 0) {
        hugeName = arguments.value(hugeAt + 1).toLongLong();
        arguments.remove(hugeAt, qMin<qsizetype>(2, arguments.size() - hugeAt));
    }
    QString words = QStringLiteral("Huge caf\u00e9 & project ");
    const qsizetype wordsAt = arguments.indexOf(QStringLiteral("--huge-words"));
    if (wordsAt >= 0) {
        words = arguments.value(wordsAt + 1, words);
        arguments.remove(wordsAt, qMin<qsizetype>(2, arguments.size() - wordsAt));
    }
    const QString path = arguments.value(
        0, ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVariantMap database =
        ZTGeneratedDatabase::build(QStringLiteral("Vek.ZTGenericAddressBasedIntegration"),
            {{QStringLiteral("QVIntegrationAddress"), QStringLiteral("generated.invalid")}});
    int nodes = ZTGeneratedDatabase::nodeCount();
    if (small) {
        const QString kProjects = QStringLiteral("QVIntegrationCachedProjects");
        const QStringList kept = database.keys().mid(0, 2);
        for (const QString &uid : database.keys()) {
            if (!kept.contains(uid))
                database.remove(uid);
        }
        nodes = 0;
        for (const QString &uid : kept) {
            QVariantMap account = database.value(uid).toMap();
            QVariantList projects = account.value(kProjects).toList();
            nodes += prune(projects, {3, 5, 4});
            account.insert(kProjects, projects);
            database.insert(uid, account);
        }
    }
    if (hugeName > 0) {
        const QString kProjects = QStringLiteral("QVIntegrationCachedProjects");
        const QString uid = database.firstKey();
        QVariantMap account = database.value(uid).toMap();
        QVariantList projects = account.value(kProjects).toList();
        QVariantMap first = projects.value(0).toMap();
        QString name;
        name.reserve(hugeName + words.size());
        while (!words.isEmpty() && name.size() < hugeName)
            name.append(words);
        name.truncate(hugeName);
        first.insert(QStringLiteral("QVIntegrationProjectName"), name);
        projects[0] = first;
        account.insert(kProjects, projects);
        database.insert(uid, account);
    }
    const auto written = ZTPropertyList::write(path, database);
    QTextStream out(stdout);
    if (!written) {
        out << "could not write " << path << "\n";
        return 1;
    }
    out << nodes << " project nodes written to " << path << "\n";
    return 0;
}
