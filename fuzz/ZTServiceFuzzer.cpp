#include "ZTServiceFuzzer.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenterTesting.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A home of its own: nothing the fuzzer does touches the user's files.
    static QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    for (const char *variable :
        {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    static int argc = 1;
    static char name[] = "vek_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ZTAppSetup::setTestingMode(true);
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(false);
    // A service's pause between requests moves the stopped clock instead of waiting.
    ZTClock::setFixedTime(QDateTime::currentDateTime());
}

} // namespace

int ZTFuzzServiceReplies(
    const std::function<ZTIntegrationPtr()> &makeAccount, const uint8_t *data, size_t size)
{
    setUpOnce();
    if (size == 0)
        return 0;
    static const int statuses[] = {200, 201, 204, 400, 401, 403, 404, 422, 500, 503, 302};
    static const char *const types[] = {
        "application/xml", "application/json", "text/html", "text/plain"};
    const uint8_t selector = data[0];
    const int status = statuses[selector % std::size(statuses)];
    const char *type = types[(selector / std::size(statuses)) % std::size(types)];
    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status)
        + " Fuzz\r\nContent-Type: " + type + "\r\n\r\n"
        + QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    ZTDownloadCenterTesting::setReplyStandIn(
        [&reply](const QByteArray &, const QUrl &) { return reply; });

    const ZTIntegrationPtr account = makeAccount();
    account->setValueForKey(QStringLiteral("address"), QStringLiteral("fuzz.example.com"));
    if (const auto credential = account->authentication()) {
        credential->setValueForKey(QStringLiteral("username"), QStringLiteral("user@example.com"));
        credential->setValueForKey(QStringLiteral("password"), QStringLiteral("secret"));
    }
    try {
        (void)account->loadRemoteProjects();
    } catch (const ZTIntegrationError &) {
    }
    auto node = ZTIntegrationProject::create(
        QStringLiteral("Fuzz"), QStringLiteral("1"), QStringLiteral("2"));
    node->setAdditionalID(QStringLiteral("3"));
    node->setIntegration(account);
    node->setTime(5400);
    auto entry = std::make_shared<ZTTimeLogEntry>(node);
    entry->setText(QStringLiteral("Fuzzing"));
    node->addLogEntry(entry);
    try {
        account->postTime(*node);
    } catch (const ZTIntegrationError &) {
    }
    ZTDownloadCenterTesting::setReplyStandIn(nullptr);
    return 0;
}
