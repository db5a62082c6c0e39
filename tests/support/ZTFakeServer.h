#pragma once

#include "ZTFakeRequest.h"
#include "ZTFakeResponse.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace httplib {
class Server;
}

// A loopback HTTP or HTTPS server for tests, on an ephemeral port of 127.0.0.1.
// It records every request and answers by method and path from the answers a
// test gives it; anything else gets a 404. route() sends a real host name here,
// so a URL built as "https://api.example.com/..." reaches the fake while the
// TLS name check still runs against that host name.
//
//     ZTFakeServer server;
//     server.route("api.harvestapp.com");
//     server.on("GET", "/projects", ZTFakeResponse::fixture("Harvest/projects.xml"));
//     ... run the code under test ...
//     EXPECT_EQ(server.lastRequest().header("Accept"), "application/xml");
class ZTFakeServer {
public:
    enum class Scheme { http, https };
    using Handler = std::function<ZTFakeResponse(const ZTFakeRequest &request)>;

    // An HTTPS server makes the download centers trust the test certificate authority.
    explicit ZTFakeServer(Scheme scheme = Scheme::https);
    // On a fixed loopback address and port (a fake served to the running program).
    ZTFakeServer(Scheme scheme, const QString &address, int port);
    ~ZTFakeServer();
    ZTFakeServer(const ZTFakeServer &) = delete;
    ZTFakeServer &operator=(const ZTFakeServer &) = delete;

    Scheme scheme() const { return m_scheme; }
    int port() const { return m_port; }
    // "<scheme>://localhost:<port>" followed by the path and query.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // Answers requests for the method and the path (as sent, without the query). A HEAD
    // request without an answer of its own gets the GET answer. A later answer for the same
    // method and path replaces the earlier one.
    void on(const QString &method, const QString &path, const ZTFakeResponse &response);
    void on(const QString &method, const QString &path, Handler handler);
    // The answer set for the method and the path, or null.
    Handler handler(const QString &method, const QString &path) const;

    // Every request received so far, oldest first.
    QList<ZTFakeRequest> requests() const;
    QList<ZTFakeRequest> requests(const QString &method, const QString &path) const;
    qsizetype requestCount() const;
    // The latest request; a failed expectation when there was none.
    ZTFakeRequest lastRequest() const;

    // Sends connections for the host (at the scheme's default port unless given) to this
    // server until it goes away.
    void route(const QString &host, int port = -1);
    // The hosts route() sent here, in the order routed.
    QStringList routedHosts() const;

    // While set, connections to the hosts routed here are refused, as when the service is
    // down: no request reaches the server and nothing answers.
    void setRefusesConnections(bool refuses);

    // HTTPS: presents a certificate for this name, whatever name the client asks for.
    void setCertificateHostName(const QString &name);

private:
    ZTFakeResponse respond(const ZTFakeRequest &request);
    QString certificateNameFor(const QString &requested) const;

    Scheme m_scheme;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_isStopping = false;
    QMap<QString, Handler> m_handlers;
    QList<ZTFakeRequest> m_requests;
    QList<std::pair<QString, int>> m_routes;
    bool m_refusesConnections = false;
    // A socket bound to a loopback port that never listens: connections there are refused.
    int m_deadSocket = -1;
    int m_deadPort = 0;
    QString m_certificateHostName;
};

// Names the scheme in test output (parameterised tests).
void PrintTo(ZTFakeServer::Scheme scheme, std::ostream *stream);
