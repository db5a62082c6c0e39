#include "ZTFakeServer.h"

#include "ZTTestCertificateAuthority.h"

#include "ztcore/ZTDownloadCenterTesting.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace {

QString handlerKey(const QString &method, const QString &path)
{
    return method + u' ' + path;
}

// What the client asked for before the fake took brotli out of it (see below).
const char *const kClientsAcceptEncoding = "X-Vek-Fake-Clients-Accept-Encoding";

ZTFakeRequest recorded(const httplib::Request &request)
{
    ZTFakeRequest recorded;
    recorded.method = QString::fromStdString(request.method);
    recorded.target = QString::fromStdString(request.target);
    const qsizetype question = recorded.target.indexOf(u'?');
    recorded.path = question < 0 ? recorded.target : recorded.target.left(question);
    recorded.query = question < 0 ? QString() : recorded.target.mid(question + 1);
    const bool tookBrotliOut = request.has_header(kClientsAcceptEncoding);
    for (const auto &[name, value] : request.headers) {
        if (strcasecmp(name.c_str(), kClientsAcceptEncoding) == 0)
            continue;
        const bool asSent =
            tookBrotliOut && strcasecmp(name.c_str(), "Accept-Encoding") == 0;
        recorded.headers.append({QString::fromStdString(name),
            QString::fromStdString(
                asSent ? request.get_header_value(kClientsAcceptEncoding) : value)});
    }
    recorded.body = QByteArray::fromStdString(request.body);
    return recorded;
}

// A thread for each connection, where httplib has a pool: a connection kept alive holds its
// thread while it waits for the next request, and a client with several idle connections
// (the download centers of several threads) would hold the whole pool.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> work) override
    {
        std::lock_guard guard(m_mutex);
        m_connections.remove_if([](Connection &connection) {
            if (!*connection.ended)
                return false;
            connection.thread.join();
            return true;
        });
        auto ended = std::make_shared<std::atomic<bool>>(false);
        m_connections.push_back({std::thread([work = std::move(work), ended] {
            // A write to a connection the fake hung up fails instead of ending the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            work();
            *ended = true;
        }),
            ended});
    }

    void shutdown() override
    {
        std::list<Connection> connections;
        {
            std::lock_guard guard(m_mutex);
            connections.swap(m_connections);
        }
        for (Connection &connection : connections)
            connection.thread.join();
    }

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex m_mutex;
    std::list<Connection> m_connections;
};

// Calls `act` with each connection accepted on the loopback port and its peer's port.
void forEachConnection(int port, const std::function<void(int fd, int peerPort)> &act)
{
    DIR *descriptors = ::opendir("/proc/self/fd");
    if (!descriptors)
        return;
    while (const dirent *entry = ::readdir(descriptors)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(descriptors))
            continue;
        struct stat status {};
        if (::fstat(int(fd), &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || local.sin_family != AF_INET || ntohs(local.sin_port) != port
            || ::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        act(int(fd), ntohs(peer.sin_port));
    }
    ::closedir(descriptors);
}

// Ends the reading side of every connection accepted on the loopback port: a thread waiting
// for a kept-alive connection's next request sees the end at once, while a reply being written
// still goes out whole.
void stopReadingConnections(int port)
{
    forEachConnection(port, [](int fd, int) { ::shutdown(fd, SHUT_RD); });
}

// Closes both directions of the connection from the peer's port: the client reads the end
// before any byte of a reply, and whatever httplib writes after it goes nowhere.
void hangUp(int port, int peerPort)
{
    forEachConnection(port, [peerPort](int fd, int peer) {
        if (peer == peerPort)
            ::shutdown(fd, SHUT_RDWR);
    });
}

} // namespace

ZTFakeServer::ZTFakeServer(Scheme scheme)
    : ZTFakeServer(scheme, QStringLiteral("127.0.0.1"), 0)
{
}

ZTFakeServer::ZTFakeServer(Scheme scheme, const QString &address, int port)
    : m_scheme(scheme)
{
    if (scheme == Scheme::https) {
        ZTTestCertificateAuthority &authority = ZTTestCertificateAuthority::shared();
        const auto identity = authority.identity(QStringLiteral("localhost"));
        auto server = std::make_unique<httplib::SSLServer>(identity.certificate, identity.key);
        // Presents a certificate for whatever host name the client routed here asks for.
        const auto selectCertificate = [](SSL *ssl, int *, void *context) {
            const auto *self = static_cast<const ZTFakeServer *>(context);
            const char *requested = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            const QString name =
                self->certificateNameFor(requested ? QString::fromUtf8(requested) : QString());
            const auto chosen = ZTTestCertificateAuthority::shared().identity(name);
            SSL_use_certificate(ssl, chosen.certificate);
            SSL_use_PrivateKey(ssl, chosen.key);
            return SSL_TLSEXT_ERR_OK;
        };
        SSL_CTX *context = server->ssl_context();
        if (!context)
            throw std::runtime_error("fake server: no TLS context");
        SSL_CTX_set_tlsext_servername_callback(context, +selectCertificate);
        SSL_CTX_set_tlsext_servername_arg(context, this);
        m_server = std::move(server);
        ZTDownloadCenterTesting::setTrustedCertificates(authority.certificatePEM());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Replies are compressed as the client asks, with gzip rather than brotli: httplib's
    // brotli encoder runs at its slowest quality with a window of megabytes, which under the
    // sanitizers made most of a service test's time. Real services answer gzip as well, and
    // the handlers and the recorded request still see what the client sent.
    m_server->set_pre_routing_handler([](const httplib::Request &request, httplib::Response &) {
        // The request is the server's own, made for this call; only the handlers read it.
        auto &headers = const_cast<httplib::Headers &>(request.headers);
        const auto found = headers.find("Accept-Encoding");
        if (found != headers.end() && found->second.find("br") != std::string::npos) {
            const std::string asSent = found->second;
            std::string withoutBrotli;
            std::istringstream codings(asSent);
            for (std::string coding; std::getline(codings, coding, ',');) {
                coding.erase(0, coding.find_first_not_of(' '));
                if (coding.rfind("br", 0) == 0 && (coding.size() == 2 || coding[2] == ';'))
                    continue;
                withoutBrotli += (withoutBrotli.empty() ? "" : ", ") + coding;
            }
            found->second = withoutBrotli;
            headers.emplace(kClientsAcceptEncoding, asSent);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Connections stay open for further requests, as at the real services, so that the
    // download centers reuse them instead of connecting (and shaking hands) for each request.
    m_server->new_task_queue = [] { return new ThreadPerConnection; };
    m_server->set_keep_alive_max_count(1000);
    // A reply's header and body go out in separate writes: on a kept-alive connection the
    // body would otherwise wait for the client's delayed acknowledgement of the header.
    m_server->set_tcp_nodelay(true);

    const auto handle = [this](const httplib::Request &request, httplib::Response &response) {
        const ZTFakeResponse answer = respond(recorded(request));
        if (answer.hangsUp) {
            hangUp(m_port, request.remote_port);
            return;
        }
        if (answer.neverAnswers) {
            std::unique_lock lock(m_mutex);
            m_stopping.wait(lock, [this] { return m_isStopping; });
            response.status = 503;
            return;
        }
        response.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            response.set_header(name.toStdString(), value.toStdString());
        if (answer.cutsOff) {
            // A chunked body whose second chunk never comes: the connection closes mid-reply.
            response.set_chunked_content_provider(answer.contentType.toStdString(),
                [answer](size_t offset, httplib::DataSink &sink) {
                    if (offset > 0)
                        return false;
                    sink.write(answer.body.constData(), size_t(answer.body.size()));
                    return true;
                });
            return;
        }
        if (answer.chunkSize <= 0) {
            response.set_content(answer.body.toStdString(), answer.contentType.toStdString());
            return;
        }
        response.set_chunked_content_provider(answer.contentType.toStdString(),
            [this, answer](size_t offset, httplib::DataSink &sink) {
                if (qsizetype(offset) >= answer.body.size()) {
                    sink.done();
                    return true;
                }
                const QByteArray chunk = answer.body.mid(qsizetype(offset), answer.chunkSize);
                sink.write(chunk.constData(), size_t(chunk.size()));
                std::unique_lock lock(m_mutex);
                return !m_stopping.wait_for(
                    lock, answer.chunkInterval, [this] { return m_isStopping; });
            });
    };
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_server->Put(".*", handle);
    m_server->Patch(".*", handle);
    m_server->Delete(".*", handle);
    m_server->Options(".*", handle);

    // httplib lets sockets share a port (SO_REUSEPORT): a second fake on a taken address
    // would bind, and the kernel would hand it part of the first one's connections.
    m_server->set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string host = address.toStdString();
    m_port = port > 0 ? (m_server->bind_to_port(host, port) ? port : -1)
                      : m_server->bind_to_any_port(host);
    if (m_port <= 0)
        throw std::runtime_error("fake server: no port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ZTFakeServer::~ZTFakeServer()
{
    {
        std::lock_guard guard(m_mutex);
        m_isStopping = true;
    }
    m_stopping.notify_all();
    m_server->stop();
    // Until the server's thread has seen every connection end: one accepted as it stopped
    // may show up after a first look.
    while (m_server->is_running()) {
        stopReadingConnections(m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_thread.join();
    for (const auto &[host, port] : m_routes)
        ZTDownloadCenterTesting::removeRoute(host, port);
    if (m_deadSocket >= 0)
        ::close(m_deadSocket);
}

QUrl ZTFakeServer::url(const QString &pathAndQuery) const
{
    const QString scheme =
        m_scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(scheme + QStringLiteral("://localhost:") + QString::number(m_port) + pathAndQuery);
}

void ZTFakeServer::on(const QString &method, const QString &path, const ZTFakeResponse &response)
{
    on(method, path, [response](const ZTFakeRequest &) { return response; });
}

void ZTFakeServer::on(const QString &method, const QString &path, Handler handler)
{
    std::lock_guard guard(m_mutex);
    m_handlers.insert(handlerKey(method, path), std::move(handler));
}

ZTFakeServer::Handler ZTFakeServer::handler(const QString &method, const QString &path) const
{
    std::lock_guard guard(m_mutex);
    return m_handlers.value(handlerKey(method, path));
}

QList<ZTFakeRequest> ZTFakeServer::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

QList<ZTFakeRequest> ZTFakeServer::requests(const QString &method, const QString &path) const
{
    QList<ZTFakeRequest> matching;
    for (const ZTFakeRequest &request : requests()) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

qsizetype ZTFakeServer::requestCount() const
{
    std::lock_guard guard(m_mutex);
    return m_requests.size();
}

ZTFakeRequest ZTFakeServer::lastRequest() const
{
    std::lock_guard guard(m_mutex);
    if (m_requests.isEmpty()) {
        ADD_FAILURE() << "the fake server received no request";
        return {};
    }
    return m_requests.last();
}

void ZTFakeServer::route(const QString &host, int port)
{
    if (port < 0)
        port = m_scheme == Scheme::https ? 443 : 80;
    std::lock_guard guard(m_mutex);
    ZTDownloadCenterTesting::setRoute(host, port, m_refusesConnections ? m_deadPort : m_port);
    m_routes.append({host, port});
}

void ZTFakeServer::setRefusesConnections(bool refuses)
{
    std::lock_guard guard(m_mutex);
    if (refuses && m_deadSocket < 0) {
        m_deadSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_deadSocket < 0
            || ::bind(m_deadSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_deadSocket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("fake server: no port to refuse connections on");
        m_deadPort = ntohs(address.sin_port);
    }
    m_refusesConnections = refuses;
    for (const auto &[host, port] : m_routes)
        ZTDownloadCenterTesting::setRoute(host, port, refuses ? m_deadPort : m_port);
}

QStringList ZTFakeServer::routedHosts() const
{
    std::lock_guard guard(m_mutex);
    QStringList hosts;
    for (const auto &[host, port] : m_routes)
        hosts.append(host);
    return hosts;
}

void ZTFakeServer::setCertificateHostName(const QString &name)
{
    std::lock_guard guard(m_mutex);
    m_certificateHostName = name;
}

QString ZTFakeServer::certificateNameFor(const QString &requested) const
{
    std::lock_guard guard(m_mutex);
    if (!m_certificateHostName.isEmpty())
        return m_certificateHostName;
    return requested.isEmpty() ? QStringLiteral("localhost") : requested;
}

ZTFakeResponse ZTFakeServer::respond(const ZTFakeRequest &request)
{
    Handler handler;
    {
        std::lock_guard guard(m_mutex);
        m_requests.append(request);
        handler = m_handlers.value(handlerKey(request.method, request.path));
        if (!handler && request.method == u"HEAD")
            handler = m_handlers.value(handlerKey(QStringLiteral("GET"), request.path));
    }
    if (!handler) {
        return ZTFakeResponse::text(
            ("No answer for " + request.method + u' ' + request.path).toUtf8(), "text/plain", 404);
    }
    return handler(request);
}

void PrintTo(ZTFakeServer::Scheme scheme, std::ostream *stream)
{
    *stream << (scheme == ZTFakeServer::Scheme::https ? "https" : "http");
}
