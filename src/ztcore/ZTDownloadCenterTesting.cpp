/*
 * Keeps process-wide overrides that tests set and download centers read back for their requests.
 * Setters and getters meet in the globals below, each access under one mutex, so a test may change
 * them while another thread sends. Getters return copies, which later changes do not touch. The
 * library file name is the exception: it is handed straight to ZTCurl.
 */
#include "ZTDownloadCenterTesting.h"

#include "ZTCurl.h"

#include <QMap>

#include <mutex>

namespace {

std::mutex g_mutex;
// "host:port" -> "host:port:127.0.0.1:loopbackPort", the form of CURLOPT_CONNECT_TO.
QMap<QString, QByteArray> g_routes;
QByteArray g_trustedCertificates;
QByteArray g_certificateDirectory;
ZTDownloadCenterTesting::ReplyStandIn g_replyStandIn;

// Lower case makes host names match however they are typed: "Example.COM" and 443 give
// "example.com:443".
QString routeKey(const QString &host, int port)
{
    return host.toLower() + u':' + QString::number(port);
}

} // namespace

void ZTDownloadCenterTesting::setRoute(const QString &host, int port, int loopbackPort)
{
    std::lock_guard guard(g_mutex);
    g_routes.insert(routeKey(host, port),
        (routeKey(host, port) + QStringLiteral(":127.0.0.1:") + QString::number(loopbackPort))
            .toUtf8());
}

void ZTDownloadCenterTesting::removeRoute(const QString &host, int port)
{
    std::lock_guard guard(g_mutex);
    g_routes.remove(routeKey(host, port));
}

void ZTDownloadCenterTesting::removeAllRoutes()
{
    std::lock_guard guard(g_mutex);
    g_routes.clear();
}

void ZTDownloadCenterTesting::setTrustedCertificates(const QByteArray &pem)
{
    std::lock_guard guard(g_mutex);
    g_trustedCertificates = pem;
}

void ZTDownloadCenterTesting::setCertificateDirectory(const QByteArray &path)
{
    std::lock_guard guard(g_mutex);
    g_certificateDirectory = path;
}

QByteArray ZTDownloadCenterTesting::certificateDirectory()
{
    std::lock_guard guard(g_mutex);
    return g_certificateDirectory;
}

QList<QByteArray> ZTDownloadCenterTesting::connectToEntries()
{
    std::lock_guard guard(g_mutex);
    return g_routes.values();
}

QByteArray ZTDownloadCenterTesting::trustedCertificates()
{
    std::lock_guard guard(g_mutex);
    return g_trustedCertificates;
}

void ZTDownloadCenterTesting::setReplyStandIn(ReplyStandIn standIn)
{
    std::lock_guard guard(g_mutex);
    g_replyStandIn = std::move(standIn);
}

ZTDownloadCenterTesting::ReplyStandIn ZTDownloadCenterTesting::replyStandIn()
{
    std::lock_guard guard(g_mutex);
    return g_replyStandIn;
}

void ZTDownloadCenterTesting::setNetworkLibraryFileName(const char *fileName)
{
    ZTCurl::setLibraryFileNameForTesting(fileName);
}
