/*
 * Lists and posts for two Zoho products, steered by two settings. The product picks the API host
 * and the token's scope; the synchronization type decides whether nodes are invoices or projects
 * with tasks, and so whether a post adds an invoice line or a time entry. The token lives in the
 * session data, filled from the keychain at start or by a sign-in, and travels as a query item of
 * the API requests. Those requests run inside api(), which drops the token on a 401. Replies are
 * judged by their "code" as well as by their status.
 */
#include "ZTZohoInvoiceIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"

#include <QJsonDocument>
#include <QSet>

ZT_REGISTER_INTEGRATION(ZTZohoInvoiceIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .usernameLabel = "Email", .setupForm = "Zoho",
    .unlistedProjectsNote =
        "When projects are synchronized, projects without tasks are not listed.");

namespace {

// The documented hosts of the two products and of the sign-in.
const QString kInvoiceHost = QStringLiteral("invoice.zoho.com");
const QString kBooksHost = QStringLiteral("books.zoho.com");
const QString kAccountsHost = QStringLiteral("accounts.zoho.com");

// The session key of the token. Clearing the session data forgets the token for this run only; the
// keychain copy is removed separately.
const QString kTokenKey = QStringLiteral("authToken");
// Given to the pager only: no request carries this size, and listing() relies on the reply to
// learn whether a page follows.
constexpr qsizetype kPageSize = 200;

// Error documents carry "code" (not 0) and "message".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]")});
}

// A JSON object that does not say "code": 0 refuses, whatever its status.
bool refuses(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    // A body that is no JSON object is not judged here and is left to the caller's other checks.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return false;
    const auto code = ZTDictionary::integerForKeyPath(*root, QStringLiteral("[code]"));
    // A missing code counts as a refusal when reading: {"code":0} passes, while {"code":5} and {}
    // are both refused.
    return !code || *code != 0;
}

// The integer "code" of a JSON object, when it has one.
std::optional<qint64> replyCode(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    // Unlike in refuses(), a missing code stays unknown here. A post whose outcome is not stated
    // may have been carried out, so it must not be reported as refused.
    if (!root || root->typeId() != QMetaType::QVariantMap
        || !root->toMap().contains(QStringLiteral("code")))
        return std::nullopt;
    return ZTDictionary::integerForKeyPath(*root, QStringLiteral("[code]"));
}

// A post is done when the service says "code": 0, and refused when it names
// another code; anything else may have been done.
bool saysDone(const ZTHTTPResponse &reply)
{
    // An empty optional does not equal 0, so a reply without a code is not done.
    return replyCode(reply) == 0;
}

bool saysRefused(const ZTHTTPResponse &reply)
{
    const auto code = replyCode(reply);
    // The presence test matters: an empty optional also compares unequal to 0, and without the
    // test a reply that names no code would count as refused. As it is, such a reply is neither
    // done nor refused.
    return code && *code != 0;
}

QString compactJSON(const QVariant &value)
{
    // The value must be a map or a list, since QJsonDocument makes a null document of a plain
    // number or text. Both callers pass a map.
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace

ZTIntegrationSettings ZTZohoInvoiceIntegration::settings() const
{
    // Built on the first call and shared by all accounts of the class, so it may hold defaults and
    // captions but never an account's own values. The enum values are stored as qint64 in both the
    // default and the options, so that the two compare alike.
    static const ZTIntegrationSettings table {
        {.key = accountType.key,
            .storedKey = ZTZohoAccountTypeKey,
            .defaultValue = qint64(ZTZohoAccountType::invoice),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QStringLiteral("Product:"),
            .options = {{qint64(ZTZohoAccountType::invoice), QStringLiteral("Zoho Invoice")},
                {qint64(ZTZohoAccountType::books), QStringLiteral("Zoho Books")}},
            // A token is good for one product only.
            .dropsSessionData = true},
        {.key = synchronizationType.key,
            .storedKey = ZTZohoSynchronizationTypeKey,
            .defaultValue = qint64(ZTZohoSynchronizationType::invoices),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QStringLiteral("Synchronize:"),
            .options = {{qint64(ZTZohoSynchronizationType::invoices), QStringLiteral("Invoices")},
                {qint64(ZTZohoSynchronizationType::projects),
                    QStringLiteral("Projects and tasks")}}},
        {.key = itemName.key,
            .storedKey = ZTZohoInvoiceItemNameKey,
            .defaultValue = QString(),
            .kind = ZTIntegrationSetting::Kind::text,
            .caption = QStringLiteral("Invoice item name:")},
        {.key = hourRate.key,
            .storedKey = ZTZohoInvoiceHourRateKey,
            .defaultValue = 0.0,
            .kind = ZTIntegrationSetting::Kind::number,
            .caption = QStringLiteral("Hourly rate:")},
    };
    return table;
}

QString ZTZohoInvoiceIntegration::hardcodedAddress() const
{
    // Computed on each call, so a change of product moves later requests to the other host at
    // once. Because the result is never empty, the base treats the account as one with a fixed
    // host: the address field is read-only and the scheme is https. accountIdentifier() changes
    // along with it.
    return setting(accountType) == ZTZohoAccountType::books ? kBooksHost : kInvoiceHost;
}

QString ZTZohoInvoiceIntegration::keychainUsername() const
{
    // The token is filed under the account's own id and not its host, which all accounts of one
    // product share; two accounts would otherwise overwrite each other's token.
    return integrationID();
}

void ZTZohoInvoiceIntegration::initWithDictionary(const QVariantMap &dictionary)
{
    // The base goes first: session data cleared while the account is being rebuilt would take a
    // token set earlier with it.
    ZTAddressBasedIntegration::initWithDictionary(dictionary);
    // The token of the last run; it belongs to the credentials and the product
    // the account is rebuilt with, and goes with them when they change.
    const ZTKeychainRead stored = ZTKeychainAccess::sharedAccess().read(
        keychainUsername(), ZTZohoInvoiceAuthTokenKeychainAccount);
    // Three outcomes: a token is put into the session, a failed read is logged, and an absent
    // entry passes silently. After the last two, authToken() signs in when a token is first
    // needed.
    if (stored.password)
        setSessionValue(kTokenKey, *stored.password);
    else if (stored.failure)
        // The password signs in again for a new one when the first request needs it.
        ZT_LOG_WARNING(QLatin1String("Could not read the Zoho token from the keychain: ")
            + stored.failure->reason);
}

QString ZTZohoInvoiceIntegration::authToken()
{
    // The sign-in is only the fallback for a session without a token, so a token restored by
    // initWithDictionary() saves one.
    return sessionValue(kTokenKey, [this] { return QVariant(fetchAuthToken()); }).toString();
}

QString ZTZohoInvoiceIntegration::fetchAuthToken()
{
    // One in the keychain was not taken: it belongs to former credentials.
    ZTKeychainAccess::sharedAccess().removePassword(
        keychainUsername(), ZTZohoInvoiceAuthTokenKeychainAccount);
    const auto credential = usernamePasswordAuthentication();
    // The scope must fit the product whose host hardcodedAddress() names. Changing the product
    // therefore drops the session data, and the next request asks for a token with the other
    // scope.
    const QString scope = setting(accountType) == ZTZohoAccountType::books
        ? QStringLiteral("ZohoBooks/booksapi")
        : QStringLiteral("ZohoInvoice/invoiceapi");
    const auto center = downloadCenter();
    const auto downloaded = center->download(
        QUrl(QLatin1String("https://") + kAccountsHost + QLatin1String("/apiauthtoken/nb/create")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            // Without a credential the fields are sent empty, which avoids a null pointer and
            // leaves the refusal to the service.
            request.setFormBody({{QStringLiteral("SCOPE"), scope},
                {QStringLiteral("EMAIL_ID"), credential ? credential->username() : QString()},
                {QStringLiteral("PASSWORD"), credential ? credential->password() : QString()}});
        });
    const ZTHTTPResponse &reply =
        ZTServiceReply::checked(*center, downloaded, ZTIntegrationNoConnectionError());
    const QString text = reply.text();
    // The reply is plain text with one name and value per line. From "AUTHTOKEN=abc" followed by a
    // carriage return, the return is cut off first, or it would become part of the token, and
    // "abc" is kept. Other lines are skipped.
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.startsWith(QLatin1String("AUTHTOKEN=")))
            continue;
        const QString token = line.section(QLatin1Char('='), 1, 1);
        // Kept for this run only: the next one signs in again.
        if (const auto failure = ZTKeychainAccess::sharedAccess().store(
                token, keychainUsername(), ZTZohoInvoiceAuthTokenKeychainAccount))
            ZT_LOG_WARNING(
                QLatin1String("Could not keep the Zoho token in the keychain: ") + failure->reason);
        // A failed write to the keychain does not fail the sign-in: the caller still gets the
        // token and keeps it in the session.
        return token;
    }
    ZT_LOG(QLatin1String("Couldn't find Auth Token in ") + text);
    throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't load authentication token."));
}

void ZTZohoInvoiceIntegration::dropAuthToken()
{
    // Both copies must go. With the session alone cleared, initWithDictionary() would bring the
    // refused token back at the next start.
    clearSessionData();
    ZTKeychainAccess::sharedAccess().removePassword(
        keychainUsername(), ZTZohoInvoiceAuthTokenKeychainAccount);
}

std::optional<QUrl> ZTZohoInvoiceIntegration::apiURL(
    const QString &path, const QString &token, const QueryItems &query) const
{
    // The path gets a slash on both sides and the token becomes the first query item: "invoices"
    // with page 2 gives "/api/v3/invoices/?authtoken=...&page=2". Callers pass the path without
    // slashes at its ends and escape ids in it themselves.
    return requestURL(QLatin1String("/api/v3/") + path + QLatin1Char('/'),
        QueryItems {{QStringLiteral("authtoken"), token}} + query);
}

template<typename Call> auto ZTZohoInvoiceIntegration::api(Call &&call)
{
    // The call receives this very center, because the status is read from it after a failure; a
    // request sent through another one would leave the 401 unnoticed.
    const auto center = downloadCenter();
    try {
        return call(*center);
    } catch (const ZTIntegrationError &) {
        // Only a 401 costs the token. Other failures, such as a lost connection or a refused
        // invoice, keep it, so they do not force a new sign-in.
        if (center->lastHTTPStatusCode() == 401)
            dropAuthToken();
        // The original error goes on to the caller; dropping the token does not turn the failure
        // into a success or repeat the call.
        throw;
    }
}

QList<QVariantMap> ZTZohoInvoiceIntegration::listing(
    const QString &path, const QString &token, const QString &key, const QString &noneText)
{
    const QString keyPath = QLatin1Char('[') + key + QLatin1Char(']');
    QList<QVariantMap> items;
    // Spans the pages. When the list shifts between two requests, an item can appear at the end of
    // one page and again at the start of the next; the first copy is kept.
    QSet<QString> seen;
    ZTPager(ZTPager::Step::pageNumber, kPageSize).run([&](qint64 page) {
        // The first page is asked as the service's own clients ask it.
        const QueryItems query = page == 1
            ? QueryItems {}
            : QueryItems {{QStringLiteral("page"), QString::number(page)}};
        const QVariantMap reply = api([&](ZTDownloadCenter &center) {
            return ZTServiceReply::jsonDictionary(center, apiURL(path, token, query), {},
                ZTIntegrationNoConnectionError(), {}, errorMessage(), refuses);
        });
        const auto list = ZTDictionary::arrayOfDictionariesForKeyPath(reply, keyPath);
        // A missing list is an error on any page, but an empty one only on the first. An account
        // with nothing to list thus fails with the caller's text, while an empty later page just
        // adds nothing.
        if (!list || (page == 1 && list->isEmpty())) {
            ZT_LOG(QLatin1String("Missing ") + key + QLatin1String(" in ")
                + ZTDictionary::description(reply));
            throw ZTIntegrationErrorWithFailureReason(noneText);
        }
        ZTPager::Page read;
        // The pager is told what the page really held, repeated items included; only the result
        // list leaves them out.
        read.itemCount = list->size();
        for (const QVariantMap &item : *list) {
            // The id is turned into text whatever its type, so that it can be compared in the set.
            // The field's name depends on the list: a new kind of listing needs its own case here,
            // or it is read as a project.
            const QString identifier = ZTDictionary::description(
                item.value(key == QLatin1String("invoices") ? QStringLiteral("invoice_id")
                                                            : QStringLiteral("project_id")));
            read.identifiers.append(identifier);
            if (!seen.contains(identifier))
                items.append(item);
            seen.insert(identifier);
        }
        // Only the service knows whether a page follows.
        const bool more = ZTDictionary::booleanValue(
            ZTDictionary::valueForKeyPath(reply, QStringLiteral("[page_context][has_more_page]"))
                .value_or(QVariant(false)));
        // The last page is moved ahead one step at a time. Page 1 with more to come reports 2;
        // page 2 without more reports 2 again, and the run ends. A reply without page information
        // counts as the last page.
        read.lastPageNumber = more ? page + 1 : page;
        return std::optional(read);
    });
    return items;
}

QList<ZTIntegrationProjectPtr> ZTZohoInvoiceIntegration::loadRemoteProjects()
{
    // A kept token the service no longer takes is replaced once, within the load.
    QList<ZTIntegrationProjectPtr> projects;
    // The block may run a second time with a new token, so it fetches the token inside and assigns
    // the result as a whole. Appending to the list would double the projects read before the
    // failure.
    withSessionValues({kTokenKey}, [&] {
        const QString token = authToken();
        projects = setting(synchronizationType) == ZTZohoSynchronizationType::projects
            ? synchronizeWithProjects(token)
            : synchronizeWithInvoices(token);
    });
    return projects;
}

QStringList ZTZohoInvoiceIntegration::secretSessionKeys() const
{
    return {kTokenKey};
}

ZTPostableNodes ZTZohoInvoiceIntegration::postableNodes() const
{
    // Only a task takes a time entry; in invoices mode every node is an invoice.
    if (setting(synchronizationType) != ZTZohoSynchronizationType::projects)
        return {};
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}

ZTTimeResolution ZTZohoInvoiceIntegration::postedTimeResolution(const ZTIntegrationProject &) const
{
    // A time entry is written as hours and minutes and cannot hold seconds. An invoice line takes
    // a fraction of an hour, so the default resolution stays.
    return setting(synchronizationType) == ZTZohoSynchronizationType::projects
        ? ZTTimeResolution::wholeMinutes()
        : ZTTimeResolution {};
}

void ZTZohoInvoiceIntegration::postTime(ZTIntegrationProject &project)
{
    // Fetched before the mode is looked at, so a failed sign-in has posted nothing. A 401 during
    // the post fails this call and drops the token; the next attempt then signs in again.
    const QString token = authToken();
    if (setting(synchronizationType) == ZTZohoSynchronizationType::projects)
        createTimeEntry(project, token);
    else
        createInvoiceItem(project, token);
}

QList<ZTIntegrationProjectPtr> ZTZohoInvoiceIntegration::synchronizeWithInvoices(
    const QString &token)
{
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> invoices;
    for (const QVariantMap &invoice : listing(QStringLiteral("invoices"), token,
             QStringLiteral("invoices"), QStringLiteral("Response contains no invoices."))) {
        const QStringList keys {QStringLiteral("invoice_id"), QStringLiteral("invoice_number"),
            QStringLiteral("customer_name")};
        // Only the presence of the three fields is checked, since description() turns a number as
        // well as text into a string. An incomplete invoice is logged and skipped.
        if (!std::all_of(keys.cbegin(), keys.cend(),
                [&](const QString &key) { return invoice.contains(key); })) {
            ZT_LOG(QLatin1String("Missing ID or name ") + ZTDictionary::description(invoice));
            continue;
        }
        // An invoice with number 7 of customer "North" is shown as "7 (North)". Its invoice_id
        // becomes the node's project id, which createInvoiceItem() later puts into the request
        // path.
        auto node = ZTIntegrationProject::create(
            ZTDictionary::description(invoice.value(QStringLiteral("invoice_number")))
                + QLatin1String(" (")
                + ZTDictionary::description(invoice.value(QStringLiteral("customer_name")))
                + QLatin1Char(')'),
            ZTDictionary::description(invoice.value(QStringLiteral("invoice_id"))));
        node->setIntegration(self);
        invoices.append(node);
    }
    return invoices;
}

QList<ZTIntegrationProjectPtr> ZTZohoInvoiceIntegration::synchronizeWithProjects(
    const QString &token)
{
    // Stricter than the invoice list: name and id must be JSON strings here, so an object with a
    // numeric id is logged and skipped.
    const auto isText = [](const QVariantMap &item, const char *key) {
        return item.value(QLatin1String(key)).typeId() == QMetaType::QString;
    };
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    for (const QVariantMap &object : listing(QStringLiteral("projects"), token,
             QStringLiteral("projects"), QStringLiteral("Response contains no projects."))) {
        if (!isText(object, "project_name") || !isText(object, "project_id")) {
            ZT_LOG(QLatin1String("Project missing name or ID in ")
                + ZTDictionary::description(object));
            continue;
        }
        const QString projectID = object.value(QStringLiteral("project_id")).toString();
        const QString name = object.value(QStringLiteral("project_name")).toString();
        // Tasks are not part of the project list, so each usable project costs one more request.
        // An error in one of them leaves through the exception and ends the whole load.
        const QVariantMap reply = api([&](ZTDownloadCenter &center) {
            return ZTServiceReply::jsonDictionary(center,
                apiURL(
                    QLatin1String("projects/") + pathSegment(projectID) + QLatin1String("/tasks"),
                    token),
                {}, ZTIntegrationNoConnectionError(), {}, errorMessage(), refuses);
        });
        const auto tasks =
            ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[task]"));
        // Time goes to tasks only, so a project without them is left out, as the note in the
        // registration tells the user.
        if (!tasks || tasks->isEmpty()) {
            ZT_LOG(QLatin1String("Missing tasks in ") + ZTDictionary::description(reply));
            continue;
        }
        QList<ZTIntegrationProjectPtr> nodes;
        for (const QVariantMap &task : *tasks) {
            if (!isText(task, "task_name") || !isText(task, "task_id")) {
                ZT_LOG(
                    QLatin1String("Task missing name or ID in ") + ZTDictionary::description(task));
                continue;
            }
            // The task node holds both ids, because the time entry in createTimeEntry() names the
            // project as well as the task.
            auto node =
                ZTIntegrationProject::create(task.value(QStringLiteral("task_name")).toString(),
                    projectID, task.value(QStringLiteral("task_id")).toString());
            node->setIntegration(self);
            nodes.append(node);
        }
        // Reached when the project has tasks but each one was skipped above; it is left out like a
        // project without tasks.
        if (nodes.isEmpty()) {
            ZT_LOG(QLatin1String("Project ") + name + QLatin1String(" has no tasks -> skipping."));
            continue;
        }
        auto project = ZTIntegrationProject::create(name, projectID);
        project->setIntegration(self);
        project->addSubprojectsFromArray(nodes);
        projects.append(project);
    }
    return projects;
}

void ZTZohoInvoiceIntegration::createInvoiceItem(
    ZTIntegrationProject &project, const QString &token)
{
    const QString path = QLatin1String("invoices/") + pathSegment(project.projectID());
    // The update replaces the invoice's lines: every line it has goes back with
    // the new one, or the service deletes it.
    const QVariantMap invoice = api([&](ZTDownloadCenter &center) {
        return ZTServiceReply::jsonDictionary(center, apiURL(path, token), {},
            ZTIntegrationGenericTimePostingError(),
            ZTServiceReply::Required(QStringLiteral("[invoice][line_items]")), errorMessage(),
            refuses);
    });
    const auto kept = ZTDictionary::arrayOfDictionariesForKeyPath(
        invoice, QStringLiteral("[invoice][line_items]"));
    // Stops before the update when the lines cannot be read as a list of objects, because sending
    // the new line alone would delete the others. An empty list is fine: the new line becomes the
    // first.
    if (!kept) {
        ZT_LOG(QLatin1String("No lines in ") + ZTDictionary::description(invoice));
        throw ZTIntegrationGenericTimePostingError();
    }
    QVariantList lines;
    // The lines go back as they were read, with fields this code does not know, so the update does
    // not strip them.
    for (const QVariantMap &line : *kept)
        lines.append(line);
    // The quantity is in hours, to fit the hourly rate: 5400 seconds become 1.5. The conversion to
    // double comes before the division; whole-number division would give 1.
    lines.append(QVariantMap {{QStringLiteral("name"), setting(itemName)},
        {QStringLiteral("description"), project.lastEntryTitle()},
        {QStringLiteral("rate"), setting(hourRate)},
        {QStringLiteral("quantity"), double(project.time()) / 3600.0}});
    const QString json = compactJSON(QVariantMap {{QStringLiteral("line_items"), lines}});

    const ZTHTTPResponse reply = api([&](ZTDownloadCenter &center) {
        // The lines travel in the query and not in the body, so the URL grows with the invoice.
        // requestURL() escapes the JSON, which keeps a "&" in a title from starting another query
        // item.
        return ZTServiceReply::send(center,
            apiURL(path, token, {{QStringLiteral("JSONString"), json}}),
            [](ZTURLRequest &request) {
                request.addJSONContentToHeader();
                request.setHTTPMethod(QStringLiteral("PUT"));
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply's "code" is 0 under a 2xx; under an error status that
            // names no line: uncertain.
            {.confirms = saysDone,
                // Refused when "code" is another number. A 2xx without one is uncertain:
                // the line may have been added.
                .refuses = saysRefused,
                .status = ZTPostStatus::doubts});
    });
    ZT_LOG(QLatin1String("Got response ") + reply.text());
}

void ZTZohoInvoiceIntegration::createTimeEntry(ZTIntegrationProject &project, const QString &token)
{
    // The entry must name its user, so the id is looked up first. A failure here, or a reply
    // without the id, ends the post before anything is booked.
    const QVariantMap me = api([&](ZTDownloadCenter &center) {
        return ZTServiceReply::jsonDictionary(center, apiURL(QStringLiteral("users/me"), token), {},
            ZTIntegrationNoConnectionError(), {}, errorMessage(), refuses);
    });
    const auto userID = ZTDictionary::stringForKeyPath(me, QStringLiteral("[user][user_id]"));
    if (!userID) {
        ZT_LOG(QLatin1String("No user ID in ") + ZTDictionary::description(me));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Cannot find user ID."));
    }

    // 5430 seconds give 1 hour and 30 minutes, written "01:30"; the remaining 30 seconds are
    // dropped, which is why postedTimeResolution() declares whole minutes. The padding only fills
    // up to two digits and never cuts, so 100 hours become "100:00".
    const quint64 seconds = project.time();
    const quint64 hours = seconds / 3600;
    const quint64 minutes = seconds % 3600 / 60;
    const auto twoDigits = [](quint64 value) {
        return ZTPOSIXFormat::unsignedInteger(value).rightJustified(2, QLatin1Char('0'));
    };
    // The entry is dated with the day of the post, taken from the clock; the node's time carries
    // no date into it.
    const QVariantMap entry {{QStringLiteral("project_id"), project.projectID()},
        {QStringLiteral("task_id"), project.subprojectID().value_or(QString())},
        {QStringLiteral("user_id"), *userID},
        {QStringLiteral("log_date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("log_time"),
            QString(twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes))},
        {QStringLiteral("is_billable"), true}, {QStringLiteral("notes"), project.lastEntryTitle()}};
    const QString json = compactJSON(entry);

    // A reply without "time_entry" explains a refusal in its "message".
    const auto explanation = [](const ZTHTTPResponse &reply) -> std::optional<QString> {
        // With a "time_entry" in the reply, its message is no refusal and is ignored, so a success
        // text does not turn an accepted post into a failed one.
        if (ZTServiceReply::jsonHasKey(QStringLiteral("[time_entry]"))(reply))
            return std::nullopt;
        return errorMessage()(reply);
    };
    const ZTHTTPResponse reply = api([&](ZTDownloadCenter &center) {
        return ZTServiceReply::send(center, apiURL(QStringLiteral("projects/timeentries"), token),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                // Unlike the invoice update, the JSON goes into the form body, so long notes do
                // not lengthen the URL.
                request.setFormBody({{QStringLiteral("JSONString"), json}});
            },
            ZTIntegrationGenericTimePostingError(), explanation,
            // Taken when "code" is 0, or when there is no "code" but a "time_entry", and no
            // refusal is explained, under a 2xx; under an error status only where the new
            // "time_entry" comes with it ("code" 0 alone names none: uncertain).
            {.confirms =
                    [&](const ZTHTTPResponse &reply) {
                        // Under a 2xx, {"code":0} confirms, and so does a "time_entry" without a
                        // code. A "time_entry" next to code 5 does not: its code is present and
                        // not 0, and saysRefused() reports it below.
                        return !explanation(reply)
                            && (saysDone(reply)
                                || (!replyCode(reply)
                                    && ZTServiceReply::jsonHasKey(QStringLiteral("[time_entry]"))(
                                        reply)));
                    },
                // Refused when "code" is another number or a message explains the refusal;
                // another 2xx is uncertain.
                .refuses =
                    [&](const ZTHTTPResponse &reply) {
                        // A message without a "time_entry" refuses even when no code is given. An
                        // empty object has neither message nor code, so it is neither confirmed
                        // nor refused and stays uncertain.
                        return explanation(reply).has_value() || saysRefused(reply);
                    },
                .status = ZTPostStatus::ignored,
                .names = ZTServiceReply::jsonHas(QStringLiteral("[time_entry]"))});
    });
    ZT_LOG(QLatin1String("Posted time with response ") + reply.text());
}
