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

    // A registered service's account at its served fake, in the center and synchronized,
    // on the stopped clock with "Reset timer after posting" on, and the node it posts to;
    // nothing (and a failure of the test) when any of it is missing.
    struct Posting;
    std::optional<Posting> setUpPosting(const QString &service);
};

// A reply the service gives to its post, and the words of it the alert quotes.
struct ZTPostingReply {
    ZTFakeResponse reply;
    QString words = {};
};

// How the one post table reaches a service: an account at its served fake
// (ZTServiceFakes, by the same name), the node to post to, the request that
// carries the entry, and how the service answers it by its own rules.
struct ZTPostingFake {
    QString service;
    // The served fake the account reaches, where it is not `service` (another mode or
    // version of one service, such as "Paymo v2" served by "Paymo").
    QString servedBy = {};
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
    // In one line, which replies the post takes, refuses or leaves uncertain; shown
    // beside a failing case.
    QString rule = {};
    // The service's answer when it takes the entry. Where its rule does not look
    // at the reply's content: `{}`, an empty document, or an unrelated one.
    ZTFakeResponse confirmation;
    // A success that also carries an empty error list, a null error or a message,
    // where the service's replies have one: still taken.
    std::optional<ZTFakeResponse> confirmationWithExtras = std::nullopt;
    // The service's own failure replies (an error document under a 2xx, an error
    // status with its text), each with the words of it that the alert quotes.
    QList<ZTPostingReply> refusals = {};
    // The service answers an entry with no body at all: an empty 2xx is taken.
    bool confirmsWithEmptyReply = false;
    // The service's reply says whether the entry was made whatever its status: its
    // confirmation under an error status is never refused (else it is): taken where
    // it names the entry, uncertain where it does not.
    bool confirmsUnderAnyStatus = false;
    // Whether `confirmation` names the entry it made (its id), or only says that
    // something was done ("Timer stopped").
    bool confirmationNamesTheEntry = true;
    // The service's confirmation without the entry's id, where it has one: taken
    // under a 2xx, uncertain under an error status.
    std::optional<ZTFakeResponse> unnamedConfirmation = std::nullopt;
    // 2xx replies its rule does not take beside the shared ones (a plain text where
    // it confirms with a document): uncertain.
    QList<ZTFakeResponse> unconfirmed = {};
    // Queues the answers to the questions a post asks after its title (an activity).
    std::function<void(ZTScriptedAlertAnswerer &alerts)> answerQuestions = {};
    // The amount of time as the entry's request writes it ("0.01", "1", "0h1m"); set
    // for the services whose format can write an amount as zero (see ZTPostingFakes::amountIn).
    std::function<QString(const ZTFakeRequest &request)> sentAmount = {};
};

struct ZTPostingFixture::Posting {
    ZTPostingFake fake;
    ZTIntegrationPtr account;
    ZTIntegrationProjectPtr node;
};

class ZTPostingFakes {
public:
    static bool add(const ZTPostingFake &fake);
    static std::optional<ZTPostingFake> find(const QString &service);
    static QStringList names();
    // The values of the named fields of a request (a form or query field, a JSON member,
    // an XML element), joined by spaces: the amount where the entry's request writes it.
    static std::function<QString(const ZTFakeRequest &request)> amountIn(
        const QStringList &fields);
};

// In a service's test file, beside its ZT_REGISTER_SERVICE_FAKE:
// ZT_REGISTER_POSTING_FAKE({.service = ..., .account = ..., ...});
#define ZT_REGISTER_POSTING_FAKE(...)                                                              \
    namespace {                                                                                    \
    const bool ZT_FAKE_CONCAT(registeredPosting, __LINE__) = ZTPostingFakes::add(__VA_ARGS__);     \
    }
