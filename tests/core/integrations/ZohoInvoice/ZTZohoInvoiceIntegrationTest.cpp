/*
 * Runs the Zoho account, for both Invoice and Books, against one fake that plays the accounts host
 * and the two API hosts. A call first needs a product's token from the accounts host; the tests
 * follow that token through cache, keychain, refusal and renewal. Depending on the account's
 * synchronization type, time then goes out as a new line of an invoice, which is read, extended
 * and written back whole, or as a time entry of a project's task. The fake keeps the invoice's
 * lines between requests, so a lost or doubled line shows in its state.
 */
#include "../ZTCannotPostChecks.h"
#include "../ZTPostingFakes.h"
#include "../ZTServiceTestCase.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/ZohoInvoice/ZTZohoInvoiceIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ztcore/ZTPreferences.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTKeychainStored.h"
#include "support/ZTServiceFakes.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestTimeZone.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
namespace ZTZohoInvoiceIntegrationTestFile {

namespace {

const QString kInvoiceHost = QStringLiteral("invoice.zoho.com");
const QString kBooksHost = QStringLiteral("books.zoho.com");
const QString kAccountsHost = QStringLiteral("accounts.zoho.com");
const QString kEmail = QStringLiteral("anna@example.com");
// Characters with a meaning in a form, "%" among them: an unescaped or twice escaped password does
// not match at the fake's sign-in.
const QString kPassword = QStringLiteral("p&ss+w%rd=1");
// The two products have different tokens, so that a request which carries the other product's
// token is refused and not passed by chance.
const QString kInvoiceToken = QStringLiteral("9f86d081884c7d65");
const QString kBooksToken = QStringLiteral("b4c9a289323b21a0");
const QString kInvoiceID = QStringLiteral("1234");

// Text that is no JSON gives an invalid variant, which toMap() turns into an empty map. The checks
// below therefore refuse such a document for its missing keys and need no parse error of their
// own.
QVariant json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).toVariant();
}

ZTFakeResponse reply(const QVariantMap &object, int status = 200)
{
    return ZTFakeResponse::json(
        QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact), status);
}

// Zoho Invoice and Books as far as the account uses them. The accounts host
// trades e-mail and password for a token of one product; the API hosts want
// that product's token in every query and a "/" before it, answer in pages of
// at most perPage items, replace an invoice's lines with those an update
// sends (a line left out is gone), and take a time entry as a form field.
class FakeZoho {
public:
    // Routes go by method and path alone. Invoice and Books share them, and checked() tells the
    // products apart by the Host header. The handlers capture this, so the fake has to outlive
    // their use.
    explicit FakeZoho(ZTFakeServer &server)
    {
        server.on(QStringLiteral("POST"), QStringLiteral("/apiauthtoken/nb/create"),
            [this](const ZTFakeRequest &request) { return token(request); });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v3/invoices/"),
            [this](const ZTFakeRequest &request) {
                // Even a test's own reply passes through checked(), so a request with a wrong
                // token gets the 401 and not the override.
                return checked(
                    request, invoicesReply.value_or(page(request, invoices, "invoices")));
            });
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v3/projects/"),
            [this](const ZTFakeRequest &request) {
                return checked(
                    request, projectsReply.value_or(page(request, projects, "projects")));
            });
        // One route for each project that has a task list here. The lambda copies the id and the
        // document, since the list returned by projectTasks() is gone once the loop ends.
        for (const auto &[project, tasks] : projectTasks()) {
            server.on(QStringLiteral("GET"),
                QLatin1String("/api/v3/projects/") + project + QLatin1String("/tasks/"),
                [this, project, tasks](const ZTFakeRequest &request) {
                    // A test can replace the tasks of one project by its id while the others keep
                    // theirs.
                    return checked(
                        request, tasksReplies.value(project, ZTFakeResponse::json(tasks)));
                });
        }
        server.on(QStringLiteral("GET"), QStringLiteral("/api/v3/users/me/"),
            [this](const ZTFakeRequest &request) { return checked(request, me); });
        // Builds the invoice from the lines held at that moment, so a read after an accepted
        // update shows the new lines. Only the invoice with kInvoiceID can be read or updated by
        // these routes.
        server.on(QStringLiteral("GET"),
            QLatin1String("/api/v3/invoices/") + kInvoiceID + QLatin1String("/"),
            [this](const ZTFakeRequest &request) {
                return checked(request,
                    invoiceReply.value_or(reply({{QStringLiteral("code"), 0},
                        {QStringLiteral("invoice"),
                            QVariantMap {{QStringLiteral("invoice_id"), kInvoiceID},
                                {QStringLiteral("line_items"), lines}}}})));
            });
        server.on(QStringLiteral("PUT"),
            QLatin1String("/api/v3/invoices/") + kInvoiceID + QLatin1String("/"),
            [this](const ZTFakeRequest &request) { return update(request); });
        server.on(QStringLiteral("POST"), QStringLiteral("/api/v3/projects/timeentries/"),
            [this](const ZTFakeRequest &request) { return timeEntry(request); });
    }

    // Kept as a list and not as a finished reply, because page() cuts it into pages.
    QVariantList invoices = json(fixture("ZohoInvoice/invoices.json"))
                                .toMap()
                                .value(QStringLiteral("invoices"))
                                .toList();
    QVariantList projects = json(fixture("ZohoInvoice/projects.json"))
                                .toMap()
                                .value(QStringLiteral("projects"))
                                .toList();
    // Large enough by default to answer the fixtures in one page; the paging test lowers it.
    int perPage = 200;
    // Answers every page as the first.
    bool ignoresPage = false;
    // While an optional reply here is unset, the fake works out the answer itself. Once set, it
    // answers each request of its kind until the test resets it.
    std::optional<ZTFakeResponse> invoicesReply;
    std::optional<ZTFakeResponse> projectsReply;
    QMap<QString, ZTFakeResponse> tasksReplies;
    // The user id has to be the one timeEntry() expects; with another, the entries of an otherwise
    // correct account would be refused.
    ZTFakeResponse me = ZTFakeResponse::json(
        "{\"code\": 0, \"user\": {\"user_id\": \"460000000024003\", \"name\": \"Anna\"}}");
    std::optional<ZTFakeResponse> invoiceReply;
    std::optional<ZTFakeResponse> updateReply;
    std::optional<ZTFakeResponse> entryReply;
    std::optional<ZTFakeResponse> tokenReply;
    // Tokens the service no longer takes.
    QStringList revoked;
    // The invoice's present lines, two at the start. An accepted update replaces the whole list,
    // so tests compare it before and after a post.
    QVariantList lines {
        QVariantMap {{QStringLiteral("line_item_id"), QStringLiteral("98200000051")},
            {QStringLiteral("name"), QStringLiteral("Design")}, {QStringLiteral("rate"), 80},
            {QStringLiteral("quantity"), 2}, {QStringLiteral("item_total"), 160}},
        QVariantMap {{QStringLiteral("line_item_id"), QStringLiteral("98200000052")},
            {QStringLiteral("name"), QStringLiteral("Hosting")}, {QStringLiteral("rate"), 20},
            {QStringLiteral("quantity"), 1}, {QStringLiteral("item_total"), 20}}};

private:
    static QByteArray fixture(const char *path)
    {
        return ZTFakeResponse::fixture(QLatin1String(path)).body;
    }

    // Covers what a task list may hold: ids as text, which are kept; a numeric id and a task
    // without an id, which are left out; and the key "tasks" where "task" is expected, which
    // counts as no tasks. Only the projects ending in 009 and 012 have tasks the account can use.
    static QList<std::pair<QString, QByteArray>> projectTasks()
    {
        return {{QStringLiteral("460000000044009"),
                    "{\"code\": 0, \"task\": [{\"task_id\": \"460000000044101\", \"task_name\": "
                    "\"Design\"},"
                    "{\"task_id\": 460000000044102, \"task_name\": \"Numeric id\"},"
                    "{\"task_id\": \"460000000044103\", \"task_name\": \"Build & <ship>\"}]}"},
            {QStringLiteral("460000000044010"),
                "{\"code\": 0, \"task\": [{\"task_name\": \"No id\"}]}"},
            {QStringLiteral("460000000044012"),
                "{\"code\": 0, \"task\": [{\"task_id\": \"460000000044121\", \"task_name\": \"Push "
                "notices\"}]}"},
            {QStringLiteral("460000000044013"),
                "{\"code\": 0, \"tasks\": [{\"task_id\": \"1\", \"task_name\": \"Plural\"}]}"}};
    }

    // An unknown scope gives an empty string, which token() treats as a refusal.
    static QString tokenFor(const QString &scope)
    {
        if (scope == QLatin1String("ZohoInvoice/invoiceapi"))
            return kInvoiceToken;
        if (scope == QLatin1String("ZohoBooks/booksapi"))
            return kBooksToken;
        return {};
    }

    // Credentials and scope are checked before the override, so a wrong password is refused even
    // while a test has set its own token reply.
    ZTFakeResponse token(const ZTFakeRequest &request) const
    {
        const QString issued =
            tokenFor(request.formValue(QStringLiteral("SCOPE")).value_or(QString()));
        if (request.formValue(QStringLiteral("EMAIL_ID")) != kEmail
            || request.formValue(QStringLiteral("PASSWORD")) != kPassword || issued.isEmpty())
            return ZTFakeResponse::fixture(QStringLiteral("ZohoInvoice/token-refused.txt"));
        if (tokenReply)
            return *tokenReply;
        ZTFakeResponse answer = ZTFakeResponse::fixture(QStringLiteral("ZohoInvoice/token.txt"));
        // The token of the requested product is written into the reply, so one fixture serves both
        // scopes.
        answer.body.replace("@@TOKEN@@", issued.toUtf8());
        return answer;
    }

    // Lets an answer through if the query carries the token of the product whose host was asked.
    // The answer is worked out beforehand, so callers that change state must look at the returned
    // status first, as update() does.
    ZTFakeResponse checked(const ZTFakeRequest &request, const ZTFakeResponse &answer) const
    {
        // Drops a port: "books.zoho.com:443" becomes "books.zoho.com". Any host other than the
        // Books one is held to the Invoice token.
        const QString host = request.header(QStringLiteral("Host"))
                                 .value_or(QString())
                                 .section(QLatin1Char(':'), 0, 0);
        const QString expected = host == kBooksHost ? kBooksToken : kInvoiceToken;
        const QString sent = request.queryValue(QStringLiteral("authtoken")).value_or(QString());
        // A revoked token is refused even though it is the right one. The sign-in goes on handing
        // out the same token, so renewal cannot help until the test clears the list.
        if (sent != expected || revoked.contains(sent))
            return ZTFakeResponse::json(
                "{\"code\": 14, \"message\": \"Invalid value passed for authtoken.\"}", 401);
        return answer;
    }

    // Pages count from 1, and a request without "page" means the first. With three items and
    // perPage 2, page 1 holds two and says there is more, as 2 < 3; page 2 starts at index 2,
    // holds one and ends the list, as 4 is not below 3.
    ZTFakeResponse page(
        const ZTFakeRequest &request, const QVariantList &items, const char *key) const
    {
        // With ignoresPage the number stays 1, so a list longer than one page claims for ever that
        // there is more.
        const int number = ignoresPage
            ? 1
            : request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        const QVariantList shown = items.mid((number - 1) * perPage, perPage);
        const bool more = number * perPage < items.size();
        return reply({{QStringLiteral("code"), 0}, {QLatin1String(key), shown},
            {QStringLiteral("page_context"),
                QVariantMap {
                    {QStringLiteral("page"), number}, {QStringLiteral("has_more_page"), more}}}});
    }

    // Takes the new lines of the invoice as JSON in the query. The checks of form come first and
    // the token last, so a malformed update gives 400 whatever its token.
    ZTFakeResponse update(const ZTFakeRequest &request)
    {
        const auto refused = [](const char *message) {
            return ZTFakeResponse::json(
                QByteArray("{\"code\": 4, \"message\": \"") + message + "\"}", 400);
        };
        // A PUT with an empty body must still say so: the length has to be present and "0", beside
        // the JSON content type.
        if (request.header(QStringLiteral("Content-Type")) != QStringLiteral("application/json")
            || !request.body.isEmpty()
            || request.header(QStringLiteral("Content-Length")) != QStringLiteral("0"))
            return refused("The document goes in the query");
        const QVariantMap document =
            json(request.queryValue(QStringLiteral("JSONString")).value_or(QString()).toUtf8())
                .toMap();
        // The document may hold the lines and nothing else. Text that cannot be parsed has no keys
        // and is refused here too.
        if (document.keys() != QStringList {QStringLiteral("line_items")})
            return refused("Invalid JSONString");
        // The check covers the lines sent back unchanged as well as the new one, so the account
        // must keep their numbers as numbers.
        for (const QVariant &line : document.value(QStringLiteral("line_items")).toList()) {
            const QVariantMap item = line.toMap();
            for (const char *number : {"rate", "quantity"}) {
                const int type = item.value(QLatin1String(number)).typeId();
                // Whole numbers such as 80 are read as LongLong and fractions such as 1.5 as
                // Double. A text like "1.5" or a missing value has another type and is refused.
                if (type != QMetaType::Double && type != QMetaType::LongLong)
                    return refused("Rate and quantity are numbers");
            }
        }
        const ZTFakeResponse answer = checked(request,
            updateReply.value_or(ZTFakeResponse::json(
                "{\"code\": 0, \"message\": \"Invoice information has been updated.\"}")));
        // The lines change only if the token was accepted and the test set no reply of its own.
        // With an override the held lines stay, whatever that reply claims.
        if (answer.status == 200 && !updateReply)
            lines = document.value(QStringLiteral("line_items"))
                        .toList(); // the lines it is sent, no others
        return answer;
    }

    // Checks a time entry field by field and its token last. Any fault in the form gives the same
    // 400, so a failing test has to look at the request itself to find the cause.
    ZTFakeResponse timeEntry(const ZTFakeRequest &request) const
    {
        const QVariantMap entry =
            json(request.formValue(QStringLiteral("JSONString")).value_or(QString()).toUtf8())
                .toMap();
        // QVariantMap returns its keys sorted, so the alphabetical list fits whatever order the
        // account wrote them in, while a missing or an extra key fails.
        bool valid = entry.keys()
            == QStringList {QStringLiteral("is_billable"), QStringLiteral("log_date"),
                QStringLiteral("log_time"), QStringLiteral("notes"), QStringLiteral("project_id"),
                QStringLiteral("task_id"), QStringLiteral("user_id")};
        // Ids, too, must be sent as text; a number would be refused here.
        for (const char *text :
            {"project_id", "task_id", "user_id", "log_date", "log_time", "notes"})
            valid = valid && entry.value(QLatin1String(text)).typeId() == QMetaType::QString;
        // The day must be today by ZTClock, which a test can fix. The time needs at least two
        // digits of hours and minutes up to 59: "01:02" and "100:00" pass, "1:02" and "01:60" do
        // not.
        valid = valid && entry.value(QStringLiteral("is_billable")).typeId() == QMetaType::Bool
            && entry.value(QStringLiteral("user_id")) == QStringLiteral("460000000024003")
            && entry.value(QStringLiteral("log_date"))
                == ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))
            && QRegularExpression(QStringLiteral("^\\d\\d+:[0-5]\\d$"))
                   .match(entry.value(QStringLiteral("log_time")).toString())
                   .hasMatch();
        if (!valid)
            return ZTFakeResponse::json("{\"code\": 4, \"message\": \"Invalid time entry\"}", 400);
        return checked(request,
            entryReply.value_or(ZTFakeResponse::json(
                "{\"code\": 0, \"message\": \"The time entry has been added.\", \"time_entry\": "
                "{\"time_entry_id\": \"460000000045001\"}}",
                201)));
    }
};

} // namespace

ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Zoho"),
    .host = kInvoiceHost,
    .instructions = QStringLiteral("E-mail: ") + kEmail + QStringLiteral(", password: ") + kPassword
        + QStringLiteral(" (also serve accounts.zoho.com: scripts/serve-fake \"Zoho accounts\")"),
    .install = [](ZTFakeServer &server) {
        // Static, because the handlers use the fake after this function returns. A second install
        // starts over with the initial invoices, projects and lines.
        static std::optional<FakeZoho> zoho;
        zoho.emplace(server);
    }})
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Zoho"),
    .account =
        [](ZTPostingFixture &fixture) {
            // The account signs in at another host than the one it posts to, so the accounts host
            // has to be routed as well.
            fixture.fake().route(kAccountsHost);
            auto account = ZTIntegration::create<ZTZohoInvoiceIntegration>();
            fixture.fillIn(*account, QString(), kEmail, kPassword);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("42 (North)")},
    .method = QStringLiteral("PUT"),
    .requestPath = QStringLiteral("/api/v3/invoices/1234/"),
    .rule = QStringLiteral(
        "Taken when the reply's \"code\" is 0 under a 2xx, uncertain under an error status; "
        "refused when it is another number, or without it under an error status; a 2xx without "
        "\"code\" is uncertain."),
    .confirmation = ZTFakeResponse::json(
        "{\"code\": 0, \"message\": \"Invoice information has been updated.\"}"),
    .refusals = {{ZTFakeResponse::json("{\"code\": 1001, \"message\": \"Invoice is void\"}"),
        QStringLiteral("Invoice is void")}},
    .confirmsUnderAnyStatus = true,
    .confirmationNamesTheEntry = false,
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("quantity")})})
ZT_REGISTER_POSTING_FAKE({.service = QStringLiteral("Zoho projects"),
    .servedBy = QStringLiteral("Zoho"),
    .account =
        [](ZTPostingFixture &fixture) {
            fixture.fake().route(kAccountsHost);
            auto account = ZTIntegration::create<ZTZohoInvoiceIntegration>();
            fixture.fillIn(*account, QString(), kEmail, kPassword);
            // Without this the account would list invoices, and the path of a project and its task
            // would not be found.
            account->setSetting(
                ZTZohoInvoiceIntegration::synchronizationType, ZTZohoSynchronizationType::projects);
            return ZTIntegrationPtr(account);
        },
    .path = {QStringLiteral("Website"), QStringLiteral("Design")},
    .method = QStringLiteral("POST"),
    .requestPath = QStringLiteral("/api/v3/projects/timeentries/"),
    .rule = QStringLiteral(
        "Taken when \"code\" is 0, or there is no \"code\" but a \"time_entry\", unless a "
        "\"message\" explains a refusal; under an error status only with the \"time_entry\" "
        "(else uncertain). Refused: such a message, another \"code\", or neither under an "
        "error status. Another 2xx is uncertain."),
    .confirmation = ZTFakeResponse::json(
        R"({"code": 0, "message": "The time entry has been added.",)"
        R"( "time_entry": {"time_entry_id": "460000000051001"}})"),
    .refusals = {{ZTFakeResponse::json(R"({"message": "Log date is not valid."})"),
                     QStringLiteral("Log date is not valid.")},
        {ZTFakeResponse::json(R"({"code": 1002, "message": "Task is closed."})"),
            QStringLiteral("Task is closed.")}},
    .confirmsUnderAnyStatus = true,
    .unnamedConfirmation = ZTFakeResponse::json(R"({"code": 0})"),
    .sentAmount = ZTPostingFakes::amountIn({QStringLiteral("log_time")})})
ZT_REGISTER_SERVICE_FAKE({.service = QStringLiteral("Zoho accounts"),
    .host = kAccountsHost,
    .instructions = QStringLiteral("The sign-in of Zoho, for the \"Zoho\" fake"),
    .install = [](ZTFakeServer &server) {
        // A second fake beside the one for "Zoho". Their tokens are fixed constants and not state,
        // so a token issued here is accepted by the other.
        static std::optional<FakeZoho> zoho;
        zoho.emplace(server);
    }})

namespace {

// The account is created without credentials along with the fake, and the constructor's body then
// routes the three hosts and fills the account in. No request is made before the test itself asks
// for one.
class ZTZohoTest : public ZTServiceTestCase {
protected:
    ZTZohoTest()
    {
        for (const QString &host : {kInvoiceHost, kBooksHost, kAccountsHost})
            server.route(host);
        fillIn(*account, QString(), kEmail, kPassword);
    }

    void useProjects(ZTZohoInvoiceIntegration &zoho)
    {
        zoho.setSetting(
            ZTZohoInvoiceIntegration::synchronizationType, ZTZohoSynchronizationType::projects);
    }

    // Counts the refused sign-ins too, so the difference between two calls shows whether a token
    // was asked for at all.
    qsizetype tokenRequests() const
    {
        return server.requests(QStringLiteral("POST"), QStringLiteral("/apiauthtoken/nb/create"))
            .size();
    }

    // Targets include the query, which lets a test check the token and the absence of further
    // parameters such as "page".
    QStringList targets(const QString &path) const
    {
        QStringList targets;
        for (const ZTFakeRequest &request : server.requests(QStringLiteral("GET"), path))
            targets.append(request.target);
        return targets;
    }

    // An invoice takes the place of a project and has no task; its id is the one the fake can read
    // and update.
    ZTIntegrationProjectPtr invoice(quint64 seconds, const std::optional<QString> &text)
    {
        return trackedNode(
            account, QStringLiteral("42 (North)"), kInvoiceID, std::nullopt, seconds, text);
    }

    // Also switches the account to projects, as the post goes by that setting. A test that needs
    // invoices afterwards must switch it back.
    ZTIntegrationProjectPtr task(quint64 seconds, const std::optional<QString> &text)
    {
        useProjects(*account);
        return trackedNode(account, QStringLiteral("Design"), QStringLiteral("460000000044009"),
            QStringLiteral("460000000044101"), seconds, text);
    }

    // Empty when the keychain holds no token for this account.
    std::optional<QString> keychainToken() const
    {
        return ZTKeychainAccess::sharedAccess()
            .read(account->integrationID(), ZTZohoInvoiceAuthTokenKeychainAccount)
            .password;
    }

    // Reads the last request the server got, so it must be called right after a post; another
    // request in between would give an empty map.
    QVariantMap postedEntry() const
    {
        return json(server.lastRequest()
                        .formValue(QStringLiteral("JSONString"))
                        .value_or(QString())
                        .toUtf8())
            .toMap();
    }

    FakeZoho zoho {server};
    std::shared_ptr<ZTZohoInvoiceIntegration> account =
        ZTIntegration::create<ZTZohoInvoiceIntegration>();
};

} // namespace

// Two loads with one sign-in between them: the second load has to find the token of the first,
// which is also written to the keychain.
TEST_F(ZTZohoTest, InvoicesModeListsTheInvoicesWithATokenAskedOnce)
{
    ZTDebugLog::setEnabled(true);
    const auto invoices = account->loadRemoteProjects();
    EXPECT_EQ(tree(invoices),
        (QStringList {QStringLiteral("INV-00003 (North & Co) [982000000567114]"),
            QStringLiteral("42 (North) [1234]")}));
    // The nodes must point back to their account.
    for (const auto &node : invoices)
        EXPECT_EQ(node->integration(), account);

    const ZTFakeRequest signIn =
        onlyRequest(QStringLiteral("POST"), QStringLiteral("/apiauthtoken/nb/create"));
    EXPECT_EQ(signIn.header(QStringLiteral("Host")), kAccountsHost);
    EXPECT_EQ(signIn.formValue(QStringLiteral("SCOPE")), QStringLiteral("ZohoInvoice/invoiceapi"));
    EXPECT_EQ(signIn.formValue(QStringLiteral("EMAIL_ID")), kEmail);
    EXPECT_EQ(signIn.formValue(QStringLiteral("PASSWORD")), kPassword) << "a password with & + % =";
    // The exact target shows that the first page is asked for without a "page" and that one page
    // was enough.
    EXPECT_EQ(targets(QStringLiteral("/api/v3/invoices/")),
        QStringList {QStringLiteral("/api/v3/invoices/?authtoken=") + kInvoiceToken});
    EXPECT_EQ(keychainToken(), kInvoiceToken);

    account->loadRemoteProjects();
    EXPECT_EQ(tokenRequests(), 1) << "none while one is cached";
    const QString log = ZTLogFileText();
    // An invoice without an id or a name is left out and noted in the log, which may hold neither
    // the token nor the password.
    EXPECT_TRUE(log.contains(QLatin1String("Missing ID or name ")));
    EXPECT_FALSE(log.contains(kInvoiceToken));
    EXPECT_FALSE(log.contains(kPassword));
}

// Projects that end up without a usable task do not appear, nor does the task with a numeric id.
// The log says what was skipped and why.
TEST_F(ZTZohoTest, ProjectsModeListsProjectsWithTheirTasks)
{
    ZTDebugLog::setEnabled(true);
    useProjects(*account);
    EXPECT_EQ(tree(account->loadRemoteProjects()),
        (QStringList {QStringLiteral("Website [460000000044009]"),
            QStringLiteral("  Design [460000000044009/460000000044101]"),
            QStringLiteral("  Build & <ship> [460000000044009/460000000044103]"),
            QStringLiteral("Mobile <app> & more [460000000044012]"),
            QStringLiteral("  Push notices [460000000044012/460000000044121]")}));
    EXPECT_EQ(targets(QStringLiteral("/api/v3/projects/460000000044009/tasks/")),
        QStringList {
            QStringLiteral("/api/v3/projects/460000000044009/tasks/?authtoken=") + kInvoiceToken});
    const QString log = ZTLogFileText();
    for (const char *line : {"Project missing name or ID in ", "Task missing name or ID in ",
             "Project No usable tasks has no tasks -> skipping.", "Missing tasks in "})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

TEST_F(ZTZohoTest, ListingsAreFollowedOverTheirPages)
{
    // The pages are the "page" values of the requests in order, with an empty text for a request
    // that has none. The nodes are counted at the top level only.
    struct Case {
        const char *what;
        bool projects;
        int perPage;
        bool ignoresPage;
        QStringList pages;
        qsizetype nodes;
    };
    const Case cases[] = {
        {"invoices over two pages", false, 2, false, {QString(), QStringLiteral("2")}, 2},
        {"projects over two pages", true, 3, false, {QString(), QStringLiteral("2")}, 2},
        // Without the test for new ids this would never end.
        {"a server that ignores the page", false, 1, true, {QString(), QStringLiteral("2")}, 1},
    };
    for (const Case &c : cases) {
        auto fresh = newAccount<ZTZohoInvoiceIntegration>(QString(), kEmail, kPassword);
        if (c.projects)
            useProjects(*fresh);
        zoho.perPage = c.perPage;
        zoho.ignoresPage = c.ignoresPage;
        // The server's record grows through the whole test, so the requests of this case are those
        // after this count.
        const qsizetype before = server.requestCount();
        EXPECT_EQ(fresh->loadRemoteProjects().size(), c.nodes) << c.what;
        QStringList pages;
        const QString path =
            c.projects ? QStringLiteral("/api/v3/projects/") : QStringLiteral("/api/v3/invoices/");
        for (const ZTFakeRequest &request : server.requests().mid(before)) {
            if (request.path == path)
                pages.append(request.queryValue(QStringLiteral("page")).value_or(QString()));
        }
        EXPECT_EQ(pages, c.pages) << c.what;
    }
}

TEST_F(ZTZohoTest, TheTokenReplyIsReadLineByLine)
{
    // The first two cases can only pass with a clean token: a carriage return left at its end, or
    // the value of the second line, would be refused by the API part of the fake.
    const ZTReplyCase cases[] = {
        {"a later line with a line feed and carriage return",
            ZTFakeResponse::text(
                "#\r\n#Sat Mar 04\r\nAUTHTOKEN=" + kInvoiceToken.toUtf8() + "\r\nRESULT=TRUE\r\n"),
            ZTNoError},
        {"the first of two",
            ZTFakeResponse::text("AUTHTOKEN=" + kInvoiceToken.toUtf8() + "\nAUTHTOKEN=other\n"),
            ZTNoError},
        {"a refusal", ZTFakeResponse::fixture(QStringLiteral("ZohoInvoice/token-refused.txt")),
            QStringLiteral("Can't load authentication token.")},
        {"an error status", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
    };
    for (const ZTReplyCase &c : cases) {
        // A new account for each case, so that no token kept by an earlier one spares the sign-in
        // under test.
        auto fresh = newAccount<ZTZohoInvoiceIntegration>(QString(), kEmail, kPassword);
        zoho.tokenReply = c.reply;
        const qsizetype before = server.requestCount();
        EXPECT_EQ(ZTThrownFailureReason([&] { fresh->loadRemoteProjects(); }), c.outcome) << c.what;
        if (c.outcome != ZTNoError) {
            // One request more than before is the sign-in itself; the list must not be asked for
            // without a token.
            EXPECT_EQ(server.requestCount(), before + 1) << c.what << ": nothing else is asked";
        }
    }

    // A failed sign-in leaves no token: the next call asks again.
    zoho.tokenReply.reset();
    // The fake checks the password before anything else, so this sign-in is refused without an
    // override.
    fillIn(*account, QString(), kEmail, QStringLiteral("wrong"));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Can't load authentication token."));
    fillIn(*account, QString(), kEmail, kPassword);
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoError);
}

// Follows the number of sign-ins, as the load renews a refused token by itself. It is 1 after the
// first load, 2 after the renewal that fails, 3 once the token is valid again, 4 after the wrong
// password and 5 after the right one.
TEST_F(ZTZohoTest, ARefusedTokenIsDroppedAndTheNextCallAsksAgain)
{
    account->loadRemoteProjects();
    // The fake hands out this same token again, so the renewed attempt fails as well and the load
    // gives up instead of trying on.
    zoho.revoked = {kInvoiceToken};
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                       "with Edit Account in the account's menu."));
    EXPECT_FALSE(keychainToken()) << "the keychain item goes with it";
    // The load asked for a token again, once, and that one was refused too.
    EXPECT_EQ(tokenRequests(), 2);
    zoho.revoked.clear();
    account->loadRemoteProjects();
    EXPECT_EQ(tokenRequests(), 3);
    EXPECT_EQ(keychainToken(), kInvoiceToken);

    // Another password asks for a token of its own, and so does the first again.
    fillIn(*account, QString(), kEmail, kPassword + QLatin1Char('!'));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }),
        QStringLiteral("Can't load authentication token."));
    // The token of the former password must not survive the change, or the account would go on
    // working with credentials it no longer has.
    EXPECT_FALSE(keychainToken());
    fillIn(*account, QString(), kEmail, kPassword);
    account->loadRemoteProjects();
    EXPECT_EQ(tokenRequests(), 5);
}

// The counterpart to a token that stays refused: here the renewed one is good, so the load
// succeeds and the user sees no error.
TEST_F(ZTZohoTest, ARevokedKeychainTokenIsReplacedWithinTheLoad)
{
    account->loadRemoteProjects();
    const QVariantMap stored = account->prepareForSaving();
    // The service revoked the token the last run kept.
    ASSERT_TRUE(ZTStored(ZTKeychainAccess::sharedAccess().store(QStringLiteral("revoked-token"),
        account->integrationID(), ZTZohoInvoiceAuthTokenKeychainAccount)));
    // Rebuilt from the stored form, the account has no token in memory and takes the one now in
    // the keychain.
    const auto rebuilt = std::dynamic_pointer_cast<ZTZohoInvoiceIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->loadRemoteProjects().size(), 2);
    // One sign-in of the first load and one after the refusal; the new token also replaces the bad
    // one in the keychain.
    EXPECT_EQ(tokenRequests(), 2);
    EXPECT_EQ(keychainToken(), kInvoiceToken);
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("authtoken")), kInvoiceToken);
}

// A kept token belongs to one product. It serves a rebuilt account as it is, but after the change
// to Books it has to be replaced by one of the other scope.
TEST_F(ZTZohoTest, ARebuiltAccountUsesItsKeychainTokenUntilTheProductChanges)
{
    account->loadRemoteProjects();
    const QVariantMap stored = account->prepareForSaving();
    const auto rebuilt = std::dynamic_pointer_cast<ZTZohoInvoiceIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->loadRemoteProjects().size(), 2);
    EXPECT_EQ(tokenRequests(), 1) << "the keychain's token is used";

    // Set by key with the raw number, and the address follows at once.
    rebuilt->setValueForKey(QStringLiteral("accountType"), qint64(ZTZohoAccountType::books));
    EXPECT_EQ(rebuilt->address(), kBooksHost);
    rebuilt->loadRemoteProjects();
    const auto signIns =
        server.requests(QStringLiteral("POST"), QStringLiteral("/apiauthtoken/nb/create"));
    ASSERT_EQ(signIns.size(), 2);
    EXPECT_EQ(
        signIns.last().formValue(QStringLiteral("SCOPE")), QStringLiteral("ZohoBooks/booksapi"));
    // The fake would refuse the Invoice token at the Books host, so the load depends on the new
    // one.
    EXPECT_EQ(server.lastRequest().header(QStringLiteral("Host")), kBooksHost);
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("authtoken")), kBooksToken);
}

TEST_F(ZTZohoTest, FailedLoadsThrowAndReturnNothing)
{
    struct Case {
        const char *what;
        bool projects;
        ZTFakeResponse reply;
        QString outcome;
    };
    // A message from the service is shown as it is, and a document without a usable list is named
    // as such. An error status and broken JSON both count as no connection.
    const Case cases[] = {
        {"no invoices", false, ZTFakeResponse::json("{\"code\": 0, \"invoices\": []}"),
            QStringLiteral("Response contains no invoices.")},
        {"an error document", false,
            ZTFakeResponse::json("{\"code\": 57, \"message\": \"You are not authorized\"}"),
            QStringLiteral("You are not authorized")},
        {"a server error page", false, ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
        {"a malformed reply", false, ZTFakeResponse::json("{\"invoices\": ["), ZTNoConnection},
        {"projects a string", true, ZTFakeResponse::json("{\"code\": 0, \"projects\": \"none\"}"),
            QStringLiteral("Response contains no projects.")},
        {"a server error page", true, ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
    };
    for (const Case &c : cases) {
        account->setSetting(ZTZohoInvoiceIntegration::synchronizationType,
            c.projects ? ZTZohoSynchronizationType::projects : ZTZohoSynchronizationType::invoices);
        // Both lists get the reply, and the account's setting decides which one is asked for.
        zoho.invoicesReply = c.reply;
        zoho.projectsReply = c.reply;
        EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
    // The overrides and the projects mode are undone, so the last check meets an ordinary invoices
    // account.
    zoho.projectsReply.reset();
    zoho.invoicesReply.reset();
    account->setSetting(
        ZTZohoInvoiceIntegration::synchronizationType, ZTZohoSynchronizationType::invoices);
    expectFailsWithoutAReply(*account, invoice(60, QStringLiteral("x")).get());
}

TEST_F(ZTZohoTest, AProjectWhoseTasksFailFailsTheLoadAndKeepsTheStoredTree)
{
    useProjects(*account);
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList loaded = tree(*account);
    // Two projects and three tasks, one line each in the tree.
    ASSERT_EQ(loaded.size(), 5);

    // Only the second project's tasks fail, after the first project's tasks could be loaded. The
    // load must not return the part that worked.
    zoho.tasksReplies.insert(QStringLiteral("460000000044012"),
        ZTFakeResponse::text("<html>Oops</html>", "text/html", 500));
    EXPECT_EQ(ZTThrownFailureReason([&] { account->loadRemoteProjects(); }), ZTNoConnection);
    // Queued beforehand as the answer to the alert that the failed synchronization brings up.
    alerts.enqueueButton(0);
    synchronize(account);
    EXPECT_EQ(tree(*account), loaded);
}

// The service drops lines it is not sent, so the account has to send the old ones along with the
// new. Comparing the fake's lines before and after shows that they came back unchanged.
TEST_F(ZTZohoTest, AnInvoiceLineIsAddedAndTheOthersKept)
{
    account->setSetting(ZTZohoInvoiceIntegration::itemName, QStringLiteral("Consulting"));
    account->setSetting(ZTZohoInvoiceIntegration::hourRate, 40.5);
    const QVariantList before = zoho.lines;
    {
        // German writes 40,5 with a comma. Rate and quantity must reach the JSON with a point,
        // whatever the locale.
        const ZTGermanLocaleScope german;
        EXPECT_EQ(ZTThrownFailureReason([&] {
            account->postTime(*invoice(5400, QStringLiteral("Review %@ & <b>+%")));
        }),
            ZTNoError);
    }
    const ZTFakeRequest update =
        onlyRequest(QStringLiteral("PUT"), QStringLiteral("/api/v3/invoices/1234/"));
    // The token comes first in the query and the document after it.
    EXPECT_TRUE(update.query.startsWith(
        QLatin1String("authtoken=") + kInvoiceToken + QLatin1String("&JSONString=")));
    ASSERT_EQ(zoho.lines.size(), 3) << "the invoice keeps its lines";
    EXPECT_EQ(zoho.lines.mid(0, 2), before);
    // 5400 / 3600 gives the quantity 1.5. The "%@" stays as typed in the description, and item
    // name and rate come from the account's settings.
    EXPECT_EQ(
        QJsonDocument::fromVariant(zoho.lines.last()).toJson(QJsonDocument::Compact).toStdString(),
        "{\"description\":\"Review %@ & "
        "<b>+%\",\"name\":\"Consulting\",\"quantity\":1.5,\"rate\":40.5}");

    // With the token cached, the same without a sign-in.
    account->postTime(*invoice(1000, std::nullopt));
    EXPECT_EQ(tokenRequests(), 1);
    ASSERT_EQ(zoho.lines.size(), 4);
    // Compared without a tolerance: 1000 seconds are 0.2777... hours, and rounding to two places
    // would fail here.
    EXPECT_EQ(
        zoho.lines.last().toMap().value(QStringLiteral("quantity")).toDouble(), 1000.0 / 3600.0);
    // A post without a note has an empty description.
    EXPECT_EQ(zoho.lines.last().toMap().value(QStringLiteral("description")), QString());
}

// An update built on lines that could not be read would wipe the invoice, so each of these replies
// must end the post before the PUT.
TEST_F(ZTZohoTest, AnInvoiceWhoseLinesCannotBeReadIsNotUpdated)
{
    const ZTReplyCase cases[] = {
        {"no lines", ZTFakeResponse::json("{\"code\": 0, \"invoice\": {\"invoice_id\": \"1234\"}}"),
            ZTGenericError},
        {"an error document",
            ZTFakeResponse::json("{\"code\": 1002, \"message\": \"Invoice does not exist.\"}", 404),
            QStringLiteral("Invoice does not exist.")},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    for (const ZTReplyCase &c : cases) {
        zoho.invoiceReply = c.reply;
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*invoice(60, QStringLiteral("x"))); }),
            c.outcome)
            << c.what;
    }
    EXPECT_TRUE(
        server.requests(QStringLiteral("PUT"), QStringLiteral("/api/v3/invoices/1234/")).isEmpty());
    EXPECT_EQ(zoho.lines.size(), 2);
}

TEST_F(ZTZohoTest, AnInvoiceUpdateIsDoneWhenTheServiceSaysCodeZero)
{
    // Code 0 confirms, and another code refuses with the service's message. A success without a
    // code leaves it open whether the line was added, so it is reported as unconfirmed and not as
    // failed.
    const QList<ZTReplyCase> cases = {
        {"code 0",
            ZTFakeResponse::json(
                "{\"code\": 0, \"message\": \"Invoice information has been updated.\"}"),
            ZTNoError},
        {"another code", ZTFakeResponse::json("{\"code\": 1001, \"message\": \"Invoice is void\"}"),
            QStringLiteral("Invoice is void")},
        // The invoice may hold the line now: another update would add it twice.
        {"no code", ZTFakeResponse::json("{\"invoice\": {}}"), ZTUnconfirmed(kInvoiceHost)},
        {"an empty object", ZTFakeResponse::json("{}"), ZTUnconfirmed(kInvoiceHost)},
        {"an empty success", ZTFakeResponse::text("", "text/plain"), ZTUnconfirmed(kInvoiceHost)},
        {"a server error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTGenericError},
    };
    const auto node = invoice(5400, QStringLiteral("Review"));
    expectPostOutcomes(
        *account, *node, cases, [&](const ZTFakeResponse &reply) { zoho.updateReply = reply; },
        QStringLiteral("PUT"), QStringLiteral("/api/v3/invoices/1234/"));
}

TEST_F(ZTZohoTest, AnUnconfirmedInvoiceUpdateIsNeverSentAgainWithTheLineTwice)
{
    ZTIntegrationCenter::shared().addIntegration(account);
    // The post goes through the node this time and not straight to the account, so the alerts and
    // the time kept on the node are part of the test.
    const auto node = invoice(5400, QStringLiteral("Review"));
    // The service adds the line and answers without its code.
    zoho.updateReply = ZTFakeResponse::json("{}");
    alerts.enqueueText(QStringLiteral("Review"));
    alerts.enqueueButton(0); // "OK"
    node->postTime();
    // Unconfirmed time is not taken off the node, so the same 5400 seconds could be posted again.
    EXPECT_EQ(node->time(), 5400u);
    // A later post of the same time asks first; "No" sends nothing.
    alerts.enqueueButton(0);
    node->postTime();
    // Still the one update of the first post. With no queued answer left over, the question was
    // really put.
    EXPECT_EQ(
        server.requests(QStringLiteral("PUT"), QStringLiteral("/api/v3/invoices/1234/")).size(), 1);
    EXPECT_EQ(alerts.pendingAnswers(), 0);
    ZTIntegrationCenter::shared().removeIntegration(account);
}

TEST_F(ZTZohoTest, ATimeEntryIsAFormOfTheTasksIdsAndTheUsersDay)
{
    // Tokyo is nine hours ahead of UTC, so 20:05:09 on 3 March is 05:05:09 on 4 March there. The
    // entry must carry the user's day, 2017-03-04.
    const ZTTestTimeZone tokyo("Asia/Tokyo");
    // Already the next day in Tokyo.
    ZTClock::setFixedTime(QDateTime(QDate(2017, 3, 3), QTime(20, 5, 9), Qt::UTC));
    // Seconds are cut off, not rounded: 3725 s are 62 minutes and 5 seconds and give "01:02", and
    // 59 s give "00:00". The hours are not limited to two digits or to a day, so 360000 s give
    // "100:00".
    const std::pair<quint64, const char *> times[] = {
        {3725, "01:02"}, {59, "00:00"}, {36000, "10:00"}, {360000, "100:00"}};
    for (const auto &[seconds, logTime] : times) {
        const ZTGermanLocaleScope german;
        EXPECT_EQ(ZTThrownFailureReason([&] {
            account->postTime(*task(seconds, QStringLiteral("a&b+c%d =\u00e9 %@")));
        }),
            ZTNoError);
        // The user is asked for before the entry is sent, so the last request is the entry.
        const QVariantMap entry = postedEntry();
        EXPECT_EQ(entry.value(QStringLiteral("log_time")), QLatin1String(logTime));
        EXPECT_EQ(entry.value(QStringLiteral("log_date")), QStringLiteral("2017-03-04"));
        EXPECT_EQ(entry.value(QStringLiteral("notes")), QStringLiteral("a&b+c%d =\u00e9 %@"));
        EXPECT_EQ(entry.value(QStringLiteral("project_id")), QStringLiteral("460000000044009"));
        EXPECT_EQ(entry.value(QStringLiteral("task_id")), QStringLiteral("460000000044101"));
        EXPECT_EQ(entry.value(QStringLiteral("is_billable")), true);
    }
    const ZTFakeRequest request = server.lastRequest();
    // The token goes in the query here as well, although the entry itself is a form in the body.
    EXPECT_EQ(
        request.target, QStringLiteral("/api/v3/projects/timeentries/?authtoken=") + kInvoiceToken);
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")),
        QStringLiteral("application/x-www-form-urlencoded"));
    // Each post asks who the user is first.
    EXPECT_EQ(
        server.requests(QStringLiteral("GET"), QStringLiteral("/api/v3/users/me/")).size(), 4);

    // A project takes no entry: nothing is asked.
    ZTExpectCannotPost(*account,
        *trackedNode(account, QStringLiteral("Website"), QStringLiteral("460000000044009"),
            std::nullopt, 60, QStringLiteral("x")),
        server, QStringLiteral("Time can only be posted to a task."));
}

TEST_F(ZTZohoTest, ATimeEntryIsDoneWhenTheServiceSaysCodeZero)
{
    // An unset reply means the fake's good one, so a case changes either the user or the entry.
    struct Case {
        const char *what;
        std::optional<ZTFakeResponse> me;
        std::optional<ZTFakeResponse> entry;
        QString outcome;
    };
    // Under a success, code 0 or an entry without a code confirms, but a message without the entry
    // refuses even beside code 0. Another code refuses even with an entry. Under an error status,
    // code 0 needs the entry to confirm; alone it is reported as confirmed with an error. A 401
    // gives the app's advice about the password, not the service's message.
    const Case cases[] = {
        {"the new entry", std::nullopt, std::nullopt, ZTNoError},
        {"no user", ZTFakeResponse::json("{\"code\": 0, \"user\": {}}"), std::nullopt,
            QStringLiteral("Cannot find user ID.")},
        {"a message without the entry", std::nullopt,
            ZTFakeResponse::json("{\"message\": \"Log date is not valid.\"}"),
            QStringLiteral("Log date is not valid.")},
        {"an error code", std::nullopt,
            ZTFakeResponse::json(
                "{\"code\": 57, \"message\": \"You are not authorized to perform this operation\"}",
                401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"an error code under 200", std::nullopt,
            ZTFakeResponse::json("{\"code\": 1002, \"message\": \"Task is closed.\"}"),
            QStringLiteral("Task is closed.")},
        // Neither the entry nor a refusal: the service may hold it.
        {"another document", std::nullopt, ZTFakeResponse::json("{\"error\": \"Busy\"}"),
            ZTUnconfirmed(kInvoiceHost)},
        {"code 0 without the entry", std::nullopt, ZTFakeResponse::json("{\"code\": 0}"),
            ZTNoError},
        // Without the entry its message says why, whatever the code.
        {"code 0 and a message without the entry", std::nullopt,
            ZTFakeResponse::json("{\"code\": 0, \"message\": \"Log date is not valid.\"}"),
            QStringLiteral("Log date is not valid.")},
        {"the entry without a code", std::nullopt,
            ZTFakeResponse::json("{\"time_entry\": {\"time_entry_id\": \"1\"}}"), ZTNoError},
        // Under an error status only the new entry itself says what was made.
        {"the entry under an error status", std::nullopt,
            ZTFakeResponse::json("{\"code\": 0, \"time_entry\": {\"time_entry_id\": \"1\"}}", 500),
            ZTNoError},
        {"code 0 without the entry under an error status", std::nullopt,
            ZTFakeResponse::json("{\"code\": 0}", 500), ZTConfirmedWithError(kInvoiceHost)},
        {"the entry under another code", std::nullopt,
            ZTFakeResponse::json("{\"code\": 1002, \"time_entry\": {}}"), ZTGenericError},
        {"a server error page", std::nullopt,
            ZTFakeResponse::text("<html>Oops</html>", "text/html", 500), ZTGenericError},
    };
    for (const Case &c : cases) {
        // Put back to the good user in each round, or the case without a user would make the later
        // ones fail before their entry is sent.
        zoho.me = c.me.value_or(ZTFakeResponse::json(
            "{\"code\": 0, \"user\": {\"user_id\": \"460000000024003\", \"name\": \"Anna\"}}"));
        zoho.entryReply = c.entry;
        EXPECT_EQ(
            ZTThrownFailureReason([&] { account->postTime(*task(3600, QStringLiteral("x"))); }),
            c.outcome)
            << c.what;
    }
}

TEST_F(ZTZohoTest, SettingsAreStoredAndTheAddressFollowsTheProduct)
{
    EXPECT_EQ(account->integrationIdentifier(), QStringLiteral("com.quorvane.vek.zohoinvoice"));
    EXPECT_EQ(account->integrationName(), QStringLiteral("Zoho"));
    EXPECT_EQ(account->additionalSetupViewNibName(), QStringLiteral("Zoho"));
    EXPECT_EQ(account->usernamePasswordAuthentication()->usernameLabel(), QStringLiteral("Email"));
    EXPECT_EQ(account->address(), kInvoiceHost);
    EXPECT_TRUE(account->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);

    // A new account stores 0 for both choices, which stand for Invoice and its invoices, and an
    // empty item name.
    QVariantMap stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTZohoAccountTypeKey), 0);
    EXPECT_EQ(stored.value(ZTZohoSynchronizationTypeKey), 0);
    EXPECT_EQ(stored.value(ZTZohoInvoiceItemNameKey), QString());

    // Raw numbers by key: 1 selects Books and the projects, and the address must change with the
    // product.
    account->setValueForKey(QStringLiteral("accountType"), qint64(1));
    account->setValueForKey(QStringLiteral("synchronizationType"), qint64(1));
    account->setValueForKey(QStringLiteral("itemName"), QStringLiteral("Consulting"));
    account->setValueForKey(QStringLiteral("hourRate"), 40.5);
    EXPECT_EQ(account->address(), kBooksHost);
    stored = expectStoredFormRoundTrip(*account);
    EXPECT_EQ(stored.value(ZTZohoAccountTypeKey), 1);
    EXPECT_EQ(stored.value(ZTZohoInvoiceHourRateKey), 40.5);

    // Stored numbers outside the known choices, one above and one below, fall back to Invoice and
    // invoices, and the account can still be rebuilt.
    for (const int raw : {2, -1}) {
        stored.insert(ZTZohoAccountTypeKey, raw);
        stored.insert(ZTZohoSynchronizationTypeKey, raw);
        const auto other = std::dynamic_pointer_cast<ZTZohoInvoiceIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(other);
        EXPECT_EQ(
            other->setting(ZTZohoInvoiceIntegration::accountType), ZTZohoAccountType::invoice);
        EXPECT_EQ(other->setting(ZTZohoInvoiceIntegration::synchronizationType),
            ZTZohoSynchronizationType::invoices);
    }
}

TEST_F(ZTZohoTest, ARoadFromANewAccountToPostedTime)
{
    account->setSetting(ZTZohoInvoiceIntegration::itemName, QStringLiteral("Consulting"));
    account->setSetting(ZTZohoInvoiceIntegration::hourRate, 40.0);
    // 2 h 15 min are 8100 seconds, and 8100 / 3600 is exactly 2.25, the quantity expected below.
    ASSERT_TRUE(postAlongTheRoad(account, {QStringLiteral("42 (North)")}, 2 * 3600 + 15 * 60,
        QStringLiteral("Planning & review"), kPassword));
    // The two lines the invoice began with and the new one.
    ASSERT_EQ(zoho.lines.size(), 3);
    EXPECT_EQ(zoho.lines.last().toMap().value(QStringLiteral("quantity")).toDouble(), 2.25);
    EXPECT_FALSE(ZTLogFileText().contains(kInvoiceToken));
}

} // namespace ZTZohoInvoiceIntegrationTestFile
} // namespace
