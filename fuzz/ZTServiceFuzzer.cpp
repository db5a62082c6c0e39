#include "ZTServiceFuzzer.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenterTesting.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTOAuth2ClientAccount.h"
#include "ztcore/ZTOAuth2Tokens.h"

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

void loadAndPost(const ZTIntegrationPtr &account)
{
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
        account->postTimeTo(*node);
    } catch (const ZTIntegrationError &) {
    }
}

// A client account as an authorization leaves it, its token valid for an hour or
// expired an hour ago.
std::shared_ptr<ZTOAuth2Client::Account> authorizedAccount(
    const ZTOAuth2BasedIntegration &integration, bool expired)
{
    const QDateTime now = ZTClock::now();
    return std::make_shared<ZTOAuth2Client::Account>(
        integration.authenticationClient()->configuration(), QStringLiteral("fuzz-account"),
        ZTOAuth2Tokens {QStringLiteral("fuzz-access"), QStringLiteral("fuzz-refresh"),
            now.addSecs(expired ? -3600 : 3600)});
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
    if (const auto oauth = std::dynamic_pointer_cast<ZTOAuth2BasedIntegration>(account)) {
        // Without an authorized account nothing would be sent. With a valid token the
        // reply reaches the listing and the post; with an expired one the token
        // endpoint's reader first (and a refused token renews there too).
        for (const bool expired : {false, true}) {
            oauth->setAccount(authorizedAccount(*oauth, expired));
            loadAndPost(account);
        }
    } else {
        loadAndPost(account);
    }
    ZTDownloadCenterTesting::setReplyStandIn(nullptr);
    // Every input makes an account of its own that is never removed, and removing
    // one keeps its keychain items: without a fresh keychain the tokens of past
    // inputs pile up, and libFuzzer stops checking each input for leaks.
    ZTKeychainAccess::sharedAccess().setBackend(std::make_shared<ZTInMemoryKeychainBackend>());
    return 0;
}
