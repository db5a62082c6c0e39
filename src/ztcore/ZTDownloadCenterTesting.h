#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Test-only hooks of the download centers. Production code never calls these.
// Routes send a host name to a loopback server while the URL, the Host header,
// the TLS server name and the certificate check stay those of the real host.
class ZTDownloadCenterTesting {
public:
    // Connections to host:port go to 127.0.0.1:loopbackPort instead.
    static void setRoute(const QString &host, int port, int loopbackPort);
    static void removeRoute(const QString &host, int port);
    static void removeAllRoutes();

    // PEM certificates trusted instead of the system's authorities; empty restores those.
    static void setTrustedCertificates(const QByteArray &pem);
    // A folder of authorities (one PEM file each, named by the hash of its name) used
    // where the system's folder would be; empty restores that.
    static void setCertificateDirectory(const QByteArray &path);

    // A stand-in for the network, for fuzzing the readers of replies: while set,
    // no request leaves the process and each one is answered with the raw HTTP
    // reply (status line, header lines, an empty line, the body) the function
    // gives for its method and URL. Unset with nullptr.
    using ReplyStandIn = std::function<QByteArray(const QByteArray &method, const QUrl &url)>;
    static void setReplyStandIn(ReplyStandIn standIn);

    // Before the first request only: the file loaded as libcurl, to act as a
    // system without it.
    static void setNetworkLibraryFileName(const char *fileName);

    // What the download centers apply to each request.
    static QList<QByteArray> connectToEntries();
    static QByteArray trustedCertificates();
    static QByteArray certificateDirectory();
    static ReplyStandIn replyStandIn();
};
