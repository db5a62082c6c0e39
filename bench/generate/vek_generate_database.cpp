// Writes the benchmarks' 50k-node accounts database where the program reads it,
// so the program's start-up, menus and memory can be measured by hand:
//   HOME=$(mktemp -d) vek_generate_database && HOME=... vek
// The accounts are generic ones on an address nobody answers.

#include "ZTGeneratedDatabase.h"

#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vek"));
    const QString path = application.arguments().value(
        1, ZTPaths::applicationSupportDirectory() + QStringLiteral("/Integrations.vdb"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QVariantMap database =
        ZTGeneratedDatabase::build(QStringLiteral("Vek.ZTGenericAddressBasedIntegration"),
            {{QStringLiteral("QVIntegrationAddress"), QStringLiteral("generated.invalid")}});
    const auto written = ZTPropertyList::write(path, database);
    QTextStream out(stdout);
    if (!written) {
        out << "could not write " << path << "\n";
        return 1;
    }
    out << ZTGeneratedDatabase::nodeCount() << " project nodes written to " << path << "\n";
    return 0;
}
