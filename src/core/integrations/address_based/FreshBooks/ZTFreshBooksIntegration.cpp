/*
 * Lists projects with their tasks and posts time by sending XML request documents, each naming a
 * method, which prepare turns into an authenticated POST. Listing runs from loadRemoteProjects
 * through loadList to loadDocument, and for each new project the same path runs again through
 * addTasksToProject, so task requests are nested inside the walk over the project pages. A listing
 * reply counts only with status "ok", while postTime judges its reply by the error text, because a
 * post has to tell refused from uncertain. Both listings drop repeated identifiers themselves.
 */
#include "ZTFreshBooksIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"
#include "ztcore/ZTXMLElement.h"

// The note on unlisted projects belongs to the filter in loadRemoteProjects, which leaves out
// projects without tasks; change the two together.
ZT_REGISTER_INTEGRATION(ZTFreshBooksIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .addressPlaceholder = "yourcompany.freshbooks.com",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// Goes both to the pager and into "per_page", so the pager reckons with the page length the
// service was asked for.
constexpr qsizetype kPageSize = 100;
// The service's explanation of a refused call.
const QString kErrorText = QStringLiteral("response/error[normalize-space()]");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("response/error")});
}

// The service answers every call with status="ok" or status="fail", whatever the
// HTTP status; a list without "ok" is no empty list.
bool isNotOK(const ZTHTTPResponse &reply)
{
    // Looks for "ok" rather than for "fail", so a response element that lacks the attribute is
    // turned down as well.
    return !ZTServiceReply::xmlHas(QStringLiteral("response[@status='ok']"))(reply);
}

// The "method" attribute is what tells the calls apart, since they all go to the same URL. Callers
// add the parameters as children, for example "page" for a listing or "time_entry" for a post.
ZTXMLElement requestDocument(const QString &method)
{
    ZTXMLElement request(QStringLiteral("request"));
    request.setAttribute(QStringLiteral("method"), method);
    return request;
}

} // namespace

// Shared by listing and posting. The document is serialized here, so it has to be complete before
// the request is sent.
void ZTFreshBooksIntegration::prepare(ZTURLRequest &request, const ZTXMLElement &document) const
{
    // The token is the user name; the password is any one letter.
    request.setUsername(APITokenAuthentication()->APIToken(), QStringLiteral("X"));
    request.addXMLAcceptToHeader();
    request.addXMLContentToHeader();
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setHTTPBody(document.xmlData());
}

ZTXMLDocument ZTFreshBooksIntegration::loadDocument(const ZTXMLElement &request)
{
    return ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/api/2.1/xml-in")),
        [&](ZTURLRequest &urlRequest) { prepare(urlRequest, request); },
        ZTIntegrationGenericSyncError(), QStringLiteral("response"), errorMessage(), isNotOK);
}

// Asks for one page after another and hands over its items before the next page is requested. The
// callback may start a listing of its own, as the project walk does for tasks, because the request
// and page are local to each round.
void ZTFreshBooksIntegration::loadList(const QString &method, const QString &listElement,
    const QString &itemElement, const QList<std::pair<QString, QString>> &arguments,
    const std::function<void(const ZTXMLNode &item)> &take)
{
    const ZTPager pager(ZTPager::Step::pageNumber, kPageSize);
    pager.run([&](qint64 pageNumber) -> std::optional<ZTPager::Page> {
        ZTXMLElement request = requestDocument(method);
        request.addChild(QStringLiteral("per_page"), ZTPOSIXFormat::integer(kPageSize))
            .addChild(QStringLiteral("page"), ZTPOSIXFormat::integer(pageNumber));
        for (const auto &[name, value] : arguments)
            request.addChild(name, value);
        const ZTXMLDocument reply = loadDocument(request);
        ZT_LOG(QLatin1String("XML ") + listElement + QLatin1String(" doc: ") + reply.xmlString());

        // The element names build the paths: "projects" and "project" give
        // response/projects/project for the items, and project_id below each item for its
        // identifier.
        const QString listPath = QLatin1String("response/") + listElement;
        const QList<ZTXMLNode> items =
            reply.nodesForXPath(listPath + QLatin1Char('/') + itemElement);
        ZTPager::Page page;
        // Counts what the service sent, not what the callback keeps: a page of 100 items with 30
        // repeats still reports 100, so filtering cannot make a full page look short.
        page.itemCount = items.size();
        // The list says how many pages there are: a server that ignores "page"
        // ends there too.
        if (const auto list = reply.firstNodeOnXPath(listPath))
            page.lastPageNumber = list->integerValueOfAttributeNamed(QStringLiteral("pages"));
        for (const ZTXMLNode &item : items) {
            if (const auto identifier =
                    item.stringValueOfFirstNodeOnXPath(itemElement + QLatin1String("_id")))
                page.identifiers.append(*identifier);
            take(item);
        }
        return page;
    });
}

QList<ZTIntegrationProjectPtr> ZTFreshBooksIntegration::loadRemoteProjects()
{
    // Each project's tasks load before the next page of projects.
    QList<ZTIntegrationProjectPtr> projects;
    // Lives outside the page walk and so covers all pages. A project can turn up twice when the
    // list shifts between two page requests.
    QSet<QString> seen;
    loadList(QStringLiteral("project.list"), QStringLiteral("projects"), QStringLiteral("project"),
        {}, [&](const ZTXMLNode &node) {
            // Each node is wrapped in a list of its own, so this adds one project or none.
            projects +=
                ZTListReader::projects(ZTListReader::xmlItems({node}, QStringLiteral("project_id"),
                                           QStringLiteral("name")),
                    shared_from_this(), [&](const auto &item, const auto &project) {
                        if (seen.contains(item.identifier))
                            return false;
                        // Noted before the tasks load and whatever they turn out to be, so a
                        // project dropped for having no tasks is not asked about again if it
                        // reappears.
                        seen.insert(item.identifier);
                        addTasksToProject(project);
                        return project->hasSubprojects();
                    });
        });
    return projects;
}

void ZTFreshBooksIntegration::addTasksToProject(const ZTIntegrationProjectPtr &project)
{
    // Starts empty for each project, so a task identifier shared by two projects is listed under
    // both and only repeats within one project are dropped.
    QSet<QString> seen;
    loadList(QStringLiteral("task.list"), QStringLiteral("tasks"), QStringLiteral("task"),
        {{QStringLiteral("project_id"), project->projectID()}}, [&](const ZTXMLNode &node) {
            const auto items =
                ZTListReader::xmlItems({node}, QStringLiteral("task_id"), QStringLiteral("name"));
            // The emptiness test has to come first, as first() must not be called on an empty
            // list.
            if (items.isEmpty() || seen.contains(items.first().identifier))
                return;
            seen.insert(items.first().identifier);
            // The task carries its project's identifier along with its own, because postTime reads
            // both from the single node it is given.
            project->addSubproject(ZTIntegrationProject::create(
                items.first().name, project->projectID(), items.first().identifier));
        });
}

void ZTFreshBooksIntegration::postTime(ZTIntegrationProject &project)
{
    ZTXMLElement entry(QStringLiteral("time_entry"));
    entry.addChild(QStringLiteral("project_id"), project.projectID())
        .addChild(QStringLiteral("task_id"), project.subprojectID().value_or(QString()))
        .addChild(QStringLiteral("hours"), ZTPostedTime::hoursText(project))
        .addChild(QStringLiteral("notes"), ZTPostedTime::text(project));
    ZTXMLElement request = requestDocument(QStringLiteral("time_entry.create"));
    request.addChild(std::move(entry));

    // Does not go through loadDocument, which knows only usable and failed replies. A response
    // document without error text under a 200 confirms the post, one with error text refuses it,
    // and a 200 carrying some other page leaves it uncertain.
    const ZTHTTPResponse reply =
        ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/api/2.1/xml-in")),
            [&](ZTURLRequest &urlRequest) { prepare(urlRequest, request); },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken with the service's reply document without an error text under a 2xx;
            // under an error status such a document names no entry: uncertain. Refused on
            // its error text or an error status; any other 2xx is uncertain.
            {.confirms =
                    [](const ZTHTTPResponse &reply) {
                        // An error element that is empty or holds only white space does not count
                        // as an error text: normalize-space() then yields an empty string, which
                        // XPath takes as false.
                        return ZTServiceReply::xmlHas(QStringLiteral("/response"))(reply)
                            && !ZTServiceReply::xmlHas(kErrorText)(reply);
                    },
                .refuses = ZTServiceReply::xmlHas(kErrorText),
                .status = ZTPostStatus::doubts});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
