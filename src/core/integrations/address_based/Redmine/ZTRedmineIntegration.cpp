/*
 * Lists a Redmine server's projects, in issues mode with their issues, and posts time entries as
 * XML. A load fetches the key once, confirms that it names a user, then walks the project pages;
 * in issues mode each accepted project starts its own walk over issue pages before it is kept.
 * Reads go through load, which shares prepare and errorMessage with postTime. When the setting
 * asks for it, postTime lets the user pick an activity before it sends anything.
 */
#include "ZTRedmineIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

#include <QSet>

// The resolution matches the two decimals postTime sends: one hundredth of an hour is 36 seconds.
ZT_REGISTER_INTEGRATION(ZTRedmineIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::optional, .setupForm = "Redmine",
    .unlistedProjectsNote =
        "When issues are synchronized, projects without open issues are not listed.",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// Items per page, asked for and taken as "there may be more".
constexpr qsizetype kPageSize = 100;
// Must spell the same number as kPageSize. The server is sent this text while the pager judges a
// page by the number; if the text were smaller, a full page would look like the last one.
const QString kPageSizeText = QStringLiteral("100");

// Redmine reads the user from Basic credentials whose user name is the key;
// the password is not read, but a Basic header needs one.
const QString kFillerPassword = QStringLiteral("vek");

// Only 422 replies explain themselves, often with several "error" elements;
// 404 comes with an empty body and is told by its status (403 is the shared text).
std::optional<QString> errorMessage(const ZTHTTPResponse &reply)
{
    // A body that isn't XML, or has no error texts, falls through to the status code below.
    if (const auto document = ZTXMLDocument::fromData(reply.body())) {
        QStringList texts;
        for (const ZTXMLNode &error : document->nodesForXPath(QStringLiteral("errors/error"))) {
            // Blank error elements are dropped, so that they can't produce an empty message or
            // stray line breaks. Two real errors become two lines of one message.
            const QString text = error.stringValue().simplified();
            if (!text.isEmpty())
                texts.append(text);
        }
        if (!texts.isEmpty())
            return texts.join(QLatin1Char('\n'));
    }
    switch (reply.statusCode()) {
    case 404:
        return ZTLocalized(QStringLiteral("Redmine has no such page. Check the address, "
                                          "including the path Redmine is installed under."));
    default:
        // No text of our own: the choice of message is left to the caller.
        return std::nullopt;
    }
}

// English servers say "can't" (older) or "cannot" (5.0 on).
bool isMissingActivity(const QString &message)
{
    // Searched for as a part of the message, because several errors may have been joined into one
    // text. A server that answers in another language matches neither phrase, and postTime then
    // passes the error on without the extra help.
    return message.contains(QLatin1String("Activity can't be blank"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("Activity cannot be blank"), Qt::CaseInsensitive);
}

// Runs modally, so postTime's error travels on only after the user has closed the alert.
void showMissingActivityHelp()
{
    ZTAlert alert;
    alert.setMessageText(
        ZTLocalized(QStringLiteral("You need to set default activity in your Redmine account.")));
    alert.setInformativeText(ZTLocalized(QStringLiteral(
        "Unfortunately, Redmine requires either the default activity is set in your Redmine "
        "account, or for Vek to include activity ID when posting a time entry. The Redmine API, "
        "however, doesn't support listing activities, so there's no way for Vek to offer the "
        "list of activities for you. Hence you indeed need to set the default activity in "
        "settings for your Redmine account.")));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModal();
}

// Walks pages 1, 2, ... of a listing. The reader returns the ids of one page's nodes.
void walkPages(const std::function<QStringList(int page, qsizetype &nodeCount)> &readPage)
{
    // The reader returns the ids and sets the node count through its reference parameter. The
    // count is that of the nodes in the reply, not of the entries kept: a page of 100 projects of
    // which 60 are filtered out is still a full page, and the walk must go on. A page is returned
    // every time, so a failed read leaves the walk only as an exception.
    ZTPager(ZTPager::Step::pageNumber, kPageSize).run([&](qint64 page) {
        ZTPager::Page read;
        read.identifiers = readPage(int(page), read.itemCount);
        return std::optional(read);
    });
}

} // namespace

// Checks the number instead of casting it: 0 and 1 have a mode, while 2 or -1 gives nullopt and
// can't become an enum value without a name.
std::optional<ZTRedmineSynchronizationType> ZTRedmineSynchronizationTypeFromRawValue(
    qint64 rawValue)
{
    switch (rawValue) {
    case 0:
        return ZTRedmineSynchronizationType::projects;
    case 1:
        return ZTRedmineSynchronizationType::issues;
    default:
        return std::nullopt;
    }
}

// The mode's options use the enum's own numbers, so renumbering the enum would change the meaning
// of a choice already stored. The assigned-to-me option has an effect only in issues mode, as
// addIssuesToProject is what reads it.
ZTIntegrationSettings ZTRedmineIntegration::settings() const
{
    // An unknown stored mode reads as projects.
    static const ZTIntegrationSettings table {
        {.key = synchronizationType.key,
            .storedKey = ZTRedmineSynchronizationTypeKey,
            .defaultValue = qint64(ZTRedmineSynchronizationType::projects),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QString(),
            .options = {{qint64(ZTRedmineSynchronizationType::projects),
                            QStringLiteral("Synchronize projects")},
                {qint64(ZTRedmineSynchronizationType::issues),
                    QStringLiteral("Synchronize issues")}},
            .toolTip = QStringLiteral("What the project menu lists, and what time is posted to.")},
        {.key = onlySynchronizesTasksAssignedToMe.key,
            .storedKey = ZTRedmineOnlySynchronizesTasksAssignedToMeKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Only issues assigned to me")},
        {.key = askForActivityBeforePosting.key,
            .storedKey = ZTRedmineAskForActivityBeforePostingKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Ask for activity before posting")},
    };
    return table;
}

// Loading and posting each call this once and pass the result along, so all requests of one
// operation use the same trimmed key. Without a credential the key is empty.
QString ZTRedmineIntegration::apiKey() const
{
    // Keys are pasted from Redmine's account page, often with a blank or a line break.
    const auto credential = APITokenAuthentication();
    return credential ? credential->APIToken().trimmed() : QString();
}

// Sends the key in two ways, in Redmine's own header and as the Basic user name. Used for reads
// and for the post alike, so both act as the same user.
void ZTRedmineIntegration::prepare(ZTURLRequest &request, const QString &key) const
{
    request.setUserAgent(QStringLiteral("Vek"));
    // The key as sent, trimmed: the credential's own value, masked already, may differ.
    request.addSecret(key);
    request.setHeader(QStringLiteral("X-Redmine-API-Key"), key);
    request.setUsername(key, kFillerPassword);
}

// The root element is checked because an XPath search on some other document finds no nodes, which
// would pass for an empty page and end a walk early without an error.
ZTXMLDocument ZTRedmineIntegration::load(
    const std::optional<QUrl> &url, const QString &rootElementName, const QString &key)
{
    return ZTServiceReply::xmlDocument(
        *downloadCenter(), url, [&](ZTURLRequest &request) { prepare(request, key); },
        ZTIntegrationNoConnectionError(), rootElementName, errorMessage);
}

void ZTRedmineIntegration::confirmCredentials(const QString &key)
{
    const ZTXMLDocument user =
        load(requestURL(QStringLiteral("/users/current.xml")), QStringLiteral("user"), key);
    // An empty "user" element passes the root check in load but names nobody, so the id itself is
    // required.
    if (!user.stringValueOfFirstNodeOnXPath(QStringLiteral("user/id")))
        throw ZTIntegrationAuthenticationError();
}

QList<ZTIntegrationProjectPtr> ZTRedmineIntegration::loadRemoteProjects()
{
    const QString key = apiKey();
    confirmCredentials(key);

    // Everything but projects counts as issues mode here, while postTime tests for issues by name.
    // With two modes these agree; a third would have to be settled in both places.
    const bool withIssues = setting(synchronizationType) != ZTRedmineSynchronizationType::projects;
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    // Shared by all pages, since repeats come from across pages: if a project is added ahead of
    // the others while page 1 is read, the one that was 100th becomes 101st and opens page 2.
    QSet<QString> listed;
    walkPages([&](int page, qsizetype &nodeCount) {
        const ZTXMLDocument reply = load(
            requestURL(QStringLiteral("/projects.xml"),
                {{QStringLiteral("include"), QStringLiteral("enabled_modules")},
                    {QStringLiteral("limit"), kPageSizeText},
                    {QStringLiteral("page"), QString::number(page)}, {QStringLiteral("key"), key}}),
            QStringLiteral("projects"), key);
        const QList<ZTXMLNode> nodes = reply.nodesForXPath(QStringLiteral("projects/project"));
        // Taken before any filtering, as walkPages needs the size of the page and not the number
        // of projects kept.
        nodeCount = nodes.size();
        QStringList identifiers;
        const auto adopt = [&](const ZTListReader::XMLItem &item,
                               const ZTIntegrationProjectPtr &project) {
            // Noted before the tests, so the pager also sees the ids of projects that are refused
            // below.
            identifiers.append(item.identifier);
            // A page that shifted while we walked repeats projects already taken.
            if (listed.contains(item.identifier)) {
                ZT_LOG(
                    QLatin1String("Project ") + item.identifier + QLatin1String(" listed twice."));
                return false;
            }
            // Marked before the module and issue tests, so a project refused once is not examined
            // again, nor its issues fetched a second time, when it turns up on a later page.
            listed.insert(item.identifier);

            QStringList modules;
            for (const ZTXMLNode &module :
                item.node.nodesForXPath(QStringLiteral("enabled_modules/enabled_module/@name")))
                modules.append(module.stringValue());
            // A project without an "enabled_modules" element says nothing about its modules and is
            // kept. One that has the element, even an empty one, must list issue_tracking. This
            // holds in projects mode too.
            if (!item.node.nodesForXPath(QStringLiteral("enabled_modules")).isEmpty()
                && !modules.contains(QLatin1String("issue_tracking"))) {
                ZT_LOG(QLatin1String("Project ") + item.name
                    + QLatin1String(" doesn't have issue tracking enabled - ")
                    + item.node.xmlString());
                return false;
            }
            if (!withIssues)
                return true;
            // A complete walk over the project's issue pages runs here, inside the walk over
            // projects. An error in it ends the whole load.
            addIssuesToProject(*project, key);
            // In issues mode a project with no issue left after filtering is refused.
            return project->hasSubprojects();
        };
        // A project may carry more than one "id" or "name" (custom fields): the last is its own.
        projects.append(
            ZTListReader::projects(ZTListReader::xmlItems(nodes, QStringLiteral("id[last()]"),
                                       QStringLiteral("name[last()]")),
                self, adopt));
        return identifiers;
    });
    return projects;
}

void ZTRedmineIntegration::addIssuesToProject(ZTIntegrationProject &project, const QString &key)
{
    // Belongs to this one project, but spans its pages, where a shifted listing can repeat an
    // issue.
    QSet<QString> added;
    walkPages([&](int page, qsizetype &nodeCount) {
        // No status filter is sent; Redmine then lists open issues only.
        QueryItems query {{QStringLiteral("project_id"), project.projectID()},
            {QStringLiteral("limit"), kPageSizeText},
            {QStringLiteral("page"), QString::number(page)}};
        // The server resolves "me" to the key's user, so no user id has to be kept from
        // confirmCredentials.
        if (setting(onlySynchronizesTasksAssignedToMe))
            query.append({QStringLiteral("assigned_to_id"), QStringLiteral("me")});
        const ZTXMLDocument reply =
            load(requestURL(QStringLiteral("/issues.xml"), query), QStringLiteral("issues"), key);
        const QList<ZTXMLNode> nodes = reply.nodesForXPath(QStringLiteral("issues/issue"));
        nodeCount = nodes.size();
        QStringList identifiers;
        for (const auto &item : ZTListReader::xmlItems(
                 nodes, QStringLiteral("id[last()]"), QStringLiteral("subject[last()]"))) {
            identifiers.append(item.identifier);
            const auto status =
                item.node.stringValueOfFirstNodeOnXPath(QStringLiteral("status/@name"));
            // Compares the status name without regard to case, so "Closed" is skipped. A status
            // with another name, such as "Rejected", is not caught by this test, and an issue
            // without a status is kept.
            if (status && status->toLower() == QLatin1String("closed")) {
                ZT_LOG(QLatin1String("Skipping issue ") + item.name + QLatin1String(" in project ")
                    + project.name() + QLatin1String(" since its status is closed."));
                continue;
            }
            if (added.contains(item.identifier))
                continue;
            added.insert(item.identifier);
            // Issue 123 with the subject "Fix menu" is listed as "123 - Fix menu". Its id is also
            // stored separately, as the subproject id that postTime reads.
            project.addSubproject(
                ZTIntegrationProject::create(item.identifier + QLatin1String(" - ") + item.name,
                    project.projectID(), item.identifier));
        }
        return identifiers;
    });
}

// Fetches the activities afresh at each call and asks in a modal alert. Each way out other than a
// confirmed choice is an exception, so postTime never goes on without an id.
QString ZTRedmineIntegration::selectActivity(const QString &key)
{
    const ZTXMLDocument reply =
        load(requestURL(QStringLiteral("//enumerations/time_entry_activities.xml")),
            QStringLiteral("time_entry_activities"), key);
    QList<std::shared_ptr<ZTMenuItem>> items;
    // Stays null when no usable activity is marked as default, also when the default one is
    // inactive, since those are skipped before the mark is read.
    std::shared_ptr<ZTMenuItem> defaultItem;
    for (const auto &activity : ZTListReader::xmlItems(
             reply.nodesForXPath(QStringLiteral("time_entry_activities/time_entry_activity")),
             QStringLiteral("id"), QStringLiteral("name"))) {
        // The list holds inactive activities too; the server refuses them.
        if (activity.node.stringValueOfFirstNodeOnXPath(QStringLiteral("active"))
            == QLatin1String("false"))
            continue;
        auto item = std::make_shared<ZTMenuItem>(activity.name, QString(), QString());
        item->setToolTip(activity.identifier);
        // Stored as a QString, the type that representedObjectAs asks for below; the two must stay
        // the same.
        item->setRepresentedObject(activity.identifier);
        if (activity.node.stringValueOfFirstNodeOnXPath(QStringLiteral("is_default"))
            == QLatin1String("true"))
            defaultItem = item;
        items.append(item);
    }
    // Also reached when there are activities but all are inactive. Past this point the list has at
    // least one item, which items.first() below relies on.
    if (items.isEmpty())
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("There are no activities defined in Redmine.")));

    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Please, select activity:")));
    const int ok = alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    const auto popUp = alert.createAccessoryPopUpButtonWithMenuItems(items);
    popUp->selectItem(defaultItem ? defaultItem : items.first());
    // Only the OK button's own value goes on; any other result counts as cancelling.
    if (alert.runModal() != ok)
        throw ZTIntegrationUserCancelledError();
    const auto selected = popUp->selectedItem();
    const QString *identifier = selected ? selected->representedObjectAs<QString>() : nullptr;
    // No selected item, or one without an id, is treated like a cancel.
    if (!identifier)
        throw ZTIntegrationUserCancelledError();
    return *identifier;
}

// Reads the key without confirming it first, unlike a load. The activity is asked for before the
// request is built, so a cancel there leaves nothing posted.
void ZTRedmineIntegration::postTime(ZTIntegrationProject &project)
{
    const QString key = apiKey();
    // Seconds become decimal hours with two places: 5400 gives "1.50" and 36 gives "0.01".
    const QString hours = ZTPOSIXFormat::fixed(double(project.time()) / 3600.0, 2);
    QString comments = project.lastEntryTitle();
    // Every "%@" in the title stands for the posted hours: "Review (%@ h)" with 5400 seconds
    // becomes "Review (1.50 h)".
    comments.replace(QLatin1String("%@"), hours);
    // Without asking, the server files the entry under its default activity.
    const std::optional<QString> activity =
        setting(askForActivityBeforePosting) ? std::optional(selectActivity(key)) : std::nullopt;

    ZTXMLElement entry(QStringLiteral("time_entry"));
    // A project node in issues mode has no issue: its time goes to the project.
    const auto issue = project.subprojectID();
    // The entry names either an issue or a project, not both. In projects mode a node's issue is
    // ignored and the time goes to its project.
    if (setting(synchronizationType) == ZTRedmineSynchronizationType::issues && issue)
        entry.addChild(QStringLiteral("issue_id"), *issue);
    else
        entry.addChild(QStringLiteral("project_id"), project.projectID());
    entry.addChild(QStringLiteral("hours"), hours).addChild(QStringLiteral("comments"), comments);
    // Without a chosen activity the element is left out altogether, not sent empty, so that the
    // server's default applies.
    if (activity)
        entry.addChild(QStringLiteral("activity_id"), *activity);
    // Built once, so the bytes in the log are the ones that are sent.
    const QByteArray body = entry.xmlData();
    ZT_LOG(QLatin1String("QVRedminePosterTemplate: Created body ") + QString::fromUtf8(body)
        + QLatin1Char('.'));

    try {
        ZTServiceReply::send(
            *downloadCenter(), requestURL(QStringLiteral("/time_entries.xml")),
            [&](ZTURLRequest &request) {
                prepare(request, key);
                request.addXMLContentToHeader();
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setHTTPBody(body);
                request.setHeader(QStringLiteral("Cookie"), std::nullopt);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage,
            // Taken when the reply has a "time_entry" node, under an error status only with a
            // text in it; another 2xx is uncertain.
            // Refused when it has "errors/error"; the first one's text is the reason.
            ZTServiceReply::xmlEntry(QStringLiteral("time_entry"),
                ZTServiceReply::xmlHas(QStringLiteral("errors/error"))));
    } catch (const ZTIntegrationError &error) {
        // The reason is optional, so its presence is tested before it is read. Other errors pass
        // through without an alert.
        if (error.localizedFailureReason() && isMissingActivity(*error.localizedFailureReason()))
            showMissingActivityHelp();
        // Rethrows the caught object itself, so the caller still learns that nothing was confirmed
        // as posted; "throw error" would cut a derived error down to the base type.
        throw;
    }
}
