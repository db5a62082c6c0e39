/*
 * Keeps one process-wide table of posting fakes by service name and builds from it an account that
 * is ready to post. Test files fill the table through the registration macro while the program's
 * statics are initialized, and the tests read it afterwards. The fixture's set-up joins a
 * registration with the served fake that answers for it, synchronizes the new account and looks up
 * the node that receives the time.
 */
#include "ZTPostingFakes.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTClock.h"

#include <QMap>
#include <QRegularExpression>

namespace {

QMap<QString, ZTPostingFake> &registry()
{
    // Built at the first call, so a registration from another file's static initializer finds the
    // map ready whatever order the files are initialized in.
    static QMap<QString, ZTPostingFake> fakes;
    return fakes;
}

} // namespace

bool ZTPostingFakes::add(const ZTPostingFake &fake)
{
    // A second registration of the same service name replaces the first.
    registry().insert(fake.service, fake);
    return true;
}

std::optional<ZTPostingFake> ZTPostingFakes::find(const QString &service)
{
    const auto found = registry().constFind(service);
    if (found == registry().cend())
        return std::nullopt;
    return *found;
}

QStringList ZTPostingFakes::names()
{
    return registry().keys();
}

std::function<QString(const ZTFakeRequest &request)> ZTPostingFakes::amountIn(
    const QStringList &fields)
{
    return [fields](const ZTFakeRequest &request) {
        // The line break lets the first field of a form body match, since the pattern wants the
        // start, a blank or a delimiter before a name.
        const QString text =
            QUrl::fromPercentEncoding((request.target.toUtf8() + '\n' + request.body));
        QStringList values;
        for (const QString &field : fields) {
            // name=1.5 in a form or query, "name": "1.5" or "name": 1.5 in JSON, <name>1.5
            // or <name type="float">1.5 in XML.
            const QRegularExpression value(QStringLiteral(
                R"((?:^|[?&"<\s{,])%1(?:"?\s*[:=]\s*"?|(?:\s[^>]*)?>)([0-9][0-9.:e+-]*))")
                                               .arg(QRegularExpression::escape(field)));
            // Only the first match of a field counts, and an absent field adds nothing:
            // "hours=1.5&note=x" gives "1.5" for hours.
            const QRegularExpressionMatch match = value.match(text);
            if (match.hasMatch())
                values.append(match.captured(1));
        }
        return values.join(QLatin1Char(' '));
    };
}

std::optional<ZTPostingFixture::Posting> ZTPostingFixture::setUpPosting(const QString &service)
{
    const auto fake = ZTPostingFakes::find(service);
    const auto served = fake
        ? ZTServiceFakes::find(fake->servedBy.isEmpty() ? fake->service : fake->servedBy)
        : std::nullopt;
    if (!fake || !served) {
        ADD_FAILURE() << "no served fake of " << service.toStdString();
        return std::nullopt;
    }
    // A service's pause between requests (Toggl's rate limit) passes on the stopped clock.
    ZTClock::setFixedTime(ZTClock::now());
    // The time goes with a taken post, and only then.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    // The routes and replies are in place before the account is made, as filling it in may already
    // sign in at the fake.
    for (const QString &host : served->hosts())
        server.route(host);
    served->install(server);

    const ZTIntegrationPtr account = fake->account(*this);
    if (!account) {
        ADD_FAILURE() << "no account of " << service.toStdString();
        return std::nullopt;
    }
    ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const auto node = ZTServiceTestCase::node(*account, fake->path);
    if (!node) {
        ADD_FAILURE() << "no " << fake->path.join(QLatin1String(" > ")).toStdString() << " in\n"
                      << tree(*account).join(QLatin1Char('\n')).toStdString();
        return std::nullopt;
    }
    return Posting {*fake, account, node};
}
