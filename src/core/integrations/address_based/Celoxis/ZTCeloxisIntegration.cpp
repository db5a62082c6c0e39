/*
 * Logs in to a Celoxis account for a token and a user id, lists its unfinished tasks and posts
 * time entries, naming the wanted function in the query of one common path. The login is kept as a
 * session value, and a timer set at the login later clears it. Loading and posting each hold an
 * Operation while they run; when the timer fires, resetTokenCache() clears the session only if
 * none is counted, and otherwise sets the timer again. The Operation has to exist before the token
 * is fetched, or the timer could clear the session between the two.
 */
#include "ZTCeloxisIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDelayedBlock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTString.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTCeloxisIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory);

namespace {

const QString kLoginSessionKey = QStringLiteral("login");
const QString kPath = QStringLiteral("/api.do");
const QString kRoot = QStringLiteral("result");
// Every entry is filed under the service's general time code.
const QString kTimeCodeID = QStringLiteral("14760");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("result/error")});
}

} // namespace

// Counts one running operation for as long as the object lives. The destructor lowers the count on
// every way out of the caller, exceptions included, so a failed request cannot hold up the token
// reset for good. It keeps a reference to the account and must not outlive it.
class ZTCeloxisIntegration::Operation {
public:
    explicit Operation(ZTCeloxisIntegration &account)
        : m_account(account)
    {
        const std::lock_guard lock(m_account.m_operationsMutex);
        ++m_account.m_runningOperations;
    }
    ~Operation()
    {
        const std::lock_guard lock(m_account.m_operationsMutex);
        --m_account.m_runningOperations;
    }
    // A copy would lower the count a second time without ever having raised it.
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

private:
    ZTCeloxisIntegration &m_account;
};

ZTCeloxisIntegration::ZTCeloxisIntegration() = default;

ZTCeloxisIntegration::ZTCeloxisIntegration(const QVariantMap &dictionary)
    : ZTAddressBasedIntegration(dictionary)
{
}

ZTCeloxisIntegration::~ZTCeloxisIntegration() = default;

// Returns the kept login, or performs one when there is none. The login is stored as a list of two
// strings, the token first and the user id second, and the return statement relies on that order.
ZTCeloxisIntegration::Login ZTCeloxisIntegration::loadAPITokenForAddress()
{
    const QStringList login = sessionValue(kLoginSessionKey, [this]() -> QVariant {
        const auto credential = usernamePasswordAuthentication();
        if (!credential)
            throw ZTIntegrationAuthenticationError();
        const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
            requestURL(kPath,
                {{QStringLiteral("function"), QStringLiteral("login")},
                    {QStringLiteral("username"), credential->username()},
                    {QStringLiteral("password"), credential->password()}}),
            {}, ZTIntegrationNoConnectionError(), kRoot, errorMessage());
        const auto token = reply.stringValueOfFirstNodeOnXPath(QStringLiteral("result/token"));
        const auto userID = reply.stringValueOfFirstNodeOnXPath(QStringLiteral("result/user_id"));
        // Throwing here leaves the block without a value to keep and before the timer is set, so a
        // failed login starts no countdown.
        if (!token || token->isEmpty() || !userID) {
            ZT_LOG(QStringLiteral("Document missing token or user ID"));
            throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Authentication error."));
        }
        // The countdown starts with the new token, and not with its first use.
        armResetTimer(kTokenLifetime);
        return QStringList {*token, *userID};
    }).toStringList();
    // value() gives an empty string for an index the list does not have, where operator[] would
    // require it to exist.
    return {login.value(0), login.value(1)};
}

// Works only for an account owned by a shared_ptr; otherwise weak_from_this() is empty and the
// block does nothing when it fires.
void ZTCeloxisIntegration::armResetTimer(double seconds)
{
    // One timer per account; a new login or a re-check replaces the one before.
    const std::weak_ptr<ZTIntegration> weak = weak_from_this();
    // The block holds a weak pointer, so a waiting timer does not keep the account alive. Once the
    // account is gone, lock() returns null and nothing is called.
    auto timer = ZTClock::performDelayedBlock(seconds, ZTQueue::main, [weak] {
        if (const auto account = std::static_pointer_cast<ZTCeloxisIntegration>(weak.lock()))
            account->resetTokenCache();
    });
    // The timer is created before the lock is taken; the mutex guards only the exchange of
    // m_resetTimer, which resetTokenCache() also changes under it.
    const std::lock_guard lock(m_operationsMutex);
    m_resetTimer = std::move(timer);
}

void ZTCeloxisIntegration::resetTokenCache()
{
    {
        const std::lock_guard lock(m_operationsMutex);
        // The count is checked and the session cleared under one lock. An Operation starting at
        // that moment waits for the mutex in its constructor, and so asks for its token only after
        // the old one is gone.
        if (m_runningOperations == 0) {
            // Nothing runs that could still use the token: it goes.
            m_resetTimer.reset();
            clearSessionData();
            return;
        }
    }
    // Stands outside the inner scope because armResetTimer() takes the same mutex, and a thread
    // cannot lock a plain mutex it already holds.
    armResetTimer(kBusyRecheckInterval);
}

QList<ZTIntegrationProjectPtr> ZTCeloxisIntegration::loadRemoteProjects()
{
    const Operation running(*this);
    const Login login = loadAPITokenForAddress();
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        requestURL(kPath,
            {{QStringLiteral("function"), QStringLiteral("query")},
                {QStringLiteral("table"), QStringLiteral("db_task")},
                {QStringLiteral("token"), login.token},
                {QStringLiteral("data-format"), QStringLiteral("xml")}}),
        {}, ZTIntegrationNoConnectionError(), kRoot, errorMessage());

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> tasks;
    // A row is a set of f elements, each a pair of name n and value v: a pair of "id" and "42"
    // sets the identifier. Names not tested below are ignored.
    for (const ZTXMLNode &row : reply.nodesForXPath(QStringLiteral("result/rows/row"))) {
        std::optional<QString> identifier;
        std::optional<QString> summary;
        bool completed = false;
        for (const ZTXMLNode &field : row.nodesForXPath(QStringLiteral("f"))) {
            const auto name = field.stringValueOfFirstNodeOnXPath(QStringLiteral("n"));
            const auto value = field.stringValueOfFirstNodeOnXPath(QStringLiteral("v"));
            // Only the incomplete field is skipped; the rest of the row can still make a task.
            if (!name || !value) {
                ZT_LOG(QLatin1String("Field doesn't contain either name or value ")
                    + field.xmlString());
                continue;
            }
            // A "percent_complete" of 100 marks the task as finished and ends the reading of its
            // row, whatever fields remain, while 99 leaves it in the list. A row without that
            // field counts as unfinished.
            if (*name == QLatin1String("id"))
                identifier = value;
            else if (*name == QLatin1String("summary"))
                summary = value;
            else if (*name == QLatin1String("percent_complete")
                && ZTString::integerValue(*value) > 99) {
                completed = true;
                break;
            }
        }
        // Checked after the loop because the fields may come in any order. A task needs both an
        // id, which postTime() sends back, and a summary, which becomes its name; a row where
        // either is missing or empty is left out.
        if (completed || !identifier || identifier->isEmpty() || !summary || summary->isEmpty())
            continue;
        auto task = ZTIntegrationProject::create(*summary, *identifier);
        task->setIntegration(self);
        tasks.append(task);
    }
    return tasks;
}

void ZTCeloxisIntegration::postTime(ZTIntegrationProject &project)
{
    const Operation running(*this);
    const Login login = loadAPITokenForAddress();

    ZTXMLElement item(QStringLiteral("item"));
    // The creator is the user id that came with the token, so both parts of the login go into one
    // request. The date is the moment of posting with its time of day, and not when the work
    // began.
    item.addChild(QStringLiteral("creator_id"), login.userID)
        .addChild(QStringLiteral("hours_worked"), ZTPostedTime::hoursText(project))
        .addChild(QStringLiteral("user_comments"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("for_date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")))
        .addChild(QStringLiteral("task_id"), project.projectID())
        .addChild(QStringLiteral("time_code_id"), kTimeCodeID);
    ZTXMLElement data(QStringLiteral("data"));
    // Moving hands the finished item to the wrapper without a copy, so nothing may be added to it
    // after this.
    data.addChild(std::move(item));

    // The entry's XML is sent as text in the "data" value of the query; the POST itself has no
    // body.
    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(),
        requestURL(kPath,
            {{QStringLiteral("function"), QStringLiteral("create-time-entries")},
                {QStringLiteral("token"), login.token},
                {QStringLiteral("data"), data.xmlString()}}),
        [](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document is taken, unread; another 2xx is uncertain.
        // A web page parses as XML too, but is no answer of the service's.
        {.confirms = [](const ZTHTTPResponse &reply) {
            return !ZTServiceReply::isWebPage(reply)
                && ZTServiceReply::xmlHas(QStringLiteral("/*"))(reply);
        }});
    ZT_LOG(QLatin1String("Response: ") + QString::fromUtf8(reply.body()));
}
