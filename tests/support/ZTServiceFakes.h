#pragma once

#include "ZTFakeServer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A service's fake as both its tests and a person at the running program meet it:
// the routes it answers (the listing, the post, the credentials it accepts) and what
// to type into the setup form to reach it. `scripts/serve-fake <Service>` serves one
// on port 443 for the running program; the service's tests install the same routes.
struct ZTServiceFake {
    // The service's name in the add-account popover.
    QString service;
    // The host the program reaches: the fixed host, or the one to type as the address.
    QString host;
    // What to type into the setup form, shown when the fake is served.
    QString instructions;
    std::function<void(ZTFakeServer &server)> install;
    // Further hosts the fake answers for (a service's separate authorization host).
    QStringList otherHosts = {};

    // Every host the served fake answers for, the program's own first.
    QStringList hosts() const { return QStringList {host} + otherHosts; }
};

class ZTServiceFakes {
public:
    static bool add(const ZTServiceFake &fake);
    static std::optional<ZTServiceFake> find(const QString &service);
    static QStringList names();

    // VEK_FAKE_ANSWER's "METHOD /path STATUS TYPE FILE [N]": the Nth request to that route
    // (the first without N) gets the file's bytes, status and content type, the others
    // the fake's own answer, so a person meets one reply of the service in the running
    // program (a refusal of a post's second request too). STATUS "cut" sends the file's
    // bytes as the start of a 200 reply and hangs up. False for a malformed answer.
    static bool answerOnce(ZTFakeServer &server, const QString &chosen);
    // Prints the fake's host; the exit status.
    static int printHost(const QString &service);
    // Serves the fake on the loopback address and port until interrupted, printing each request it
    // receives; writes the certificate authority's PEM to caPath once it listens there alone,
    // and nothing when the port is taken. The exit status.
    static int serve(
        const QString &service, const QString &address, int port, const QString &caPath);
};

#define ZT_FAKE_CONCAT_INNER(a, b) a##b
#define ZT_FAKE_CONCAT(a, b) ZT_FAKE_CONCAT_INNER(a, b)
// In a test file: ZT_REGISTER_SERVICE_FAKE({.service = ..., .host = ..., ...});
#define ZT_REGISTER_SERVICE_FAKE(...)                                                              \
    namespace {                                                                                    \
    const bool ZT_FAKE_CONCAT(registeredFake, __LINE__) = ZTServiceFakes::add(__VA_ARGS__);        \
    }
