#pragma once

#include "ZTServiceTestCase.h"

#include "support/ZTFakeResponse.h"
#include "support/ZTServiceFakes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <optional>

// The test every service's post goes through (ZTPostOutcomesTest): a fixture that
// lends a service's registration the set-up helpers of the service tests.
class ZTPostingFixture : public ZTServiceTestCase, public ::testing::WithParamInterface<QString> {
public:
    using ZTServiceTestCase::authorize;
    using ZTServiceTestCase::fillIn;
    using ZTServiceTestCase::fillInAPIToken;
    using ZTServiceTestCase::fillInUsernameAndToken;

    ZTFakeServer &fake() { return server; }
    ZTScriptedBrowser &userBrowser() { return browser; }
    // What a registration's account needs to outlive its set-up (an authorization server).
    std::vector<std::any> kept;
};

// How the one post table reaches a service: an account at its served fake
// (ZTServiceFakes, by the same name), the node to post to, the request that
// carries the entry, and how the service answers it.
struct ZTPostingFake {
    QString service;
    // A new account that reaches the fake, filled in (or authorized) as the user does it.
    std::function<ZTIntegrationPtr(ZTPostingFixture &fixture)> account;
    // The node the time goes to, by names, after a synchronization.
    QStringList path;
    // The request that carries the entry.
    QString method;
    QString requestPath;
    // Which of the requests to that path carries the entry, where the service takes
    // every call at one path (an "action" parameter); by default all of them.
    std::function<bool(const ZTFakeRequest &request)> carriesEntry = {};
    // The service's answer when it takes the entry.
    ZTFakeResponse confirmation;
    // The service's own refusal under a 200, when it has one, and the words of it
    // that the alert quotes.
    std::optional<ZTFakeResponse> errorDocument = std::nullopt;
    QString errorWords = {};
    // The service answers an entry with no body at all: an empty 2xx is taken.
    bool confirmsWithEmptyReply = false;
    // Queues the answers to the questions a post asks after its title (an activity).
    std::function<void(ZTScriptedAlertAnswerer &alerts)> answerQuestions = {};
};

class ZTPostingFakes {
public:
    static bool add(const ZTPostingFake &fake);
    static std::optional<ZTPostingFake> find(const QString &service);
    static QStringList names();
};

// In a service's test file, beside its ZT_REGISTER_SERVICE_FAKE:
// ZT_REGISTER_POSTING_FAKE({.service = ..., .account = ..., ...});
#define ZT_REGISTER_POSTING_FAKE(...)                                                              \
    namespace {                                                                                    \
    const bool ZT_FAKE_CONCAT(registeredPosting, __LINE__) = ZTPostingFakes::add(__VA_ARGS__);     \
    }
