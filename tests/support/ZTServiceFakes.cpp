#include "ZTServiceFakes.h"

#include "ZTTestCertificateAuthority.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

QMap<QString, ZTServiceFake> &registry()
{
    static QMap<QString, ZTServiceFake> fakes;
    return fakes;
}

volatile std::sig_atomic_t interrupted = 0;

} // namespace

bool ZTServiceFakes::add(const ZTServiceFake &fake)
{
    registry().insert(fake.service.toLower(), fake);
    return true;
}

std::optional<ZTServiceFake> ZTServiceFakes::find(const QString &service)
{
    const auto found = registry().constFind(service.toLower());
    if (found == registry().constEnd())
        return std::nullopt;
    return *found;
}

QStringList ZTServiceFakes::names()
{
    QStringList names;
    for (const ZTServiceFake &fake : std::as_const(registry()))
        names << fake.service;
    return names;
}

namespace {

std::optional<ZTServiceFake> findOrTell(const QString &service)
{
    const auto fake = ZTServiceFakes::find(service);
    if (!fake)
        std::fprintf(stderr, "No fake of \"%s\". Fakes: %s\n", qPrintable(service),
            qPrintable(ZTServiceFakes::names().join(QStringLiteral(", "))));
    return fake;
}

} // namespace

bool ZTServiceFakes::answerOnce(ZTFakeServer &server, const QString &chosen)
{
    if (chosen.isEmpty())
        return true;
    const QStringList parts = chosen.split(u' ', Qt::SkipEmptyParts);
    QFile file(parts.value(4));
    // "cut" for the status: the file's bytes start a reply that is then broken off;
    // "hangup": the request is read and the connection closed without a reply.
    const bool cut = parts.value(2) == QLatin1String("cut");
    const bool hangUp = parts.value(2) == QLatin1String("hangup");
    bool number = cut || hangUp;
    const int status = number ? 200 : parts.value(2).toInt(&number);
    bool counted = true;
    const int nth = parts.size() == 6 ? parts.at(5).toInt(&counted) : 1;
    if ((parts.size() != 5 && parts.size() != 6) || !number || !counted || nth < 1
        || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(
            stderr, "VEK_FAKE_ANSWER is not \"METHOD /path STATUS|cut|hangup TYPE FILE [N]\"\n");
        return false;
    }
    ZTFakeResponse answer = ZTFakeResponse::text(file.readAll(), parts.at(3).toUtf8(), status);
    answer.cutsOff = cut;
    answer.hangsUp = hangUp;
    const auto original = server.handler(parts.at(0), parts.at(1));
    auto seen = std::make_shared<std::atomic<int>>(0);
    server.on(parts.at(0), parts.at(1), [=](const ZTFakeRequest &request) {
        if (++*seen != nth && original)
            return original(request);
        return answer;
    });
    return true;
}

int ZTServiceFakes::printHost(const QString &service)
{
    const auto fake = findOrTell(service);
    if (!fake)
        return 2;
    // One line of names: the hosts file maps them all to the fake's address.
    std::printf("%s\n", qPrintable(fake->hosts().join(u' ')));
    return 0;
}

int ZTServiceFakes::serve(
    const QString &service, const QString &address, int port, const QString &caPath)
{
    const auto fake = findOrTell(service);
    if (!fake)
        return 2;
    // A fake that cannot have the port alone (another one listens there) ends before the
    // authority is written: the script then leaves the hosts and the authorities as they are.
    std::unique_ptr<ZTFakeServer> listening;
    try {
        listening = std::make_unique<ZTFakeServer>(ZTFakeServer::Scheme::https, address, port);
    } catch (const std::exception &) {
        std::fprintf(stderr, "Cannot listen on %s:%d: is a fake of %s served there already?\n",
            qPrintable(address), port, qPrintable(fake->service));
        return 1;
    }
    ZTFakeServer &server = *listening;
    QSaveFile ca(caPath);
    if (!ca.open(QIODevice::WriteOnly)
        || ca.write(ZTTestCertificateAuthority::shared().certificatePEM()) < 0 || !ca.commit()) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(caPath));
        return 1;
    }
    // With several hosts each connection gets a certificate for the name it asks for.
    if (fake->otherHosts.isEmpty())
        server.setCertificateHostName(fake->host);
    fake->install(server);
    if (!answerOnce(server, qEnvironmentVariable("VEK_FAKE_ANSWER")))
        return 2;
    std::printf("%s fake on https://%s (%s:%d)\n%s\n", qPrintable(fake->service),
        qPrintable(fake->hosts().join(QLatin1String(", https://"))), qPrintable(address),
        server.port(), qPrintable(fake->instructions));
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    qsizetype shown = 0;
    while (!interrupted) {
        const QList<ZTFakeRequest> requests = server.requests();
        for (; shown < requests.size(); ++shown) {
            const ZTFakeRequest &request = requests.at(shown);
            std::printf("%s %s\n", qPrintable(request.method), qPrintable(request.target));
            // What the program signed the request with: a missing or empty secret shows.
            if (const auto authorization = request.header(QStringLiteral("Authorization")))
                std::printf("Authorization: %s\n", qPrintable(*authorization));
            std::printf("%s\n", request.body.left(2000).constData());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}
