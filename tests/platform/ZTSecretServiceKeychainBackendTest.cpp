#include "ztcore/platform/ZTSecretServiceKeychainBackend.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainCallsDeadline.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/platform/ZTLibSecret.h"
#include "ztcore/platform/ZTPlatform.h"

#include "support/ZTDBusSecret.h"
#include "support/ZTKeychainStored.h"
#include "support/ZTTestBus.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"
#include "support/ZTTestKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {
namespace ZTSecretServiceKeychainBackendTestFile {

namespace {

const QString kFallbackWarning = QStringLiteral("No Secret Service answers");

} // namespace

// A Secret Service on the test's private bus under a name of the test's own, which
// libsecret is pointed at: one default collection, never locked, plain sessions. It
// answers on a thread of its own, as libsecret's calls block the thread that makes them.
namespace {

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kDefaultAliasPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

using Attributes = QMap<QString, QString>;

} // namespace

} // namespace ZTSecretServiceKeychainBackendTestFile
} // namespace

// Metatypes are declared in the global namespace.
using SecretsByItem = QMap<QDBusObjectPath, ZTDBusSecret>;
Q_DECLARE_METATYPE(SecretsByItem)

namespace {
namespace ZTSecretServiceKeychainBackendTestFile {

namespace {

class FakeSecretService {
public:
    struct Item {
        QString label;
        Attributes attributes;
        QByteArray secret;
    };
    struct Options {
        // Without one, the service answers but has nowhere to store.
        bool hasDefaultCollection = true;
        // Every store is refused with an error.
        bool refusesToStore = false;
    };

    FakeSecretService()
        : FakeSecretService(Options {})
    {
    }
    explicit FakeSecretService(Options options)
        : m_busName(ZTTestBusName(QStringLiteral("org.freedesktop.secrets")))
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_busName))
    {
        qDBusRegisterMetaType<ZTDBusSecret>();
        qDBusRegisterMetaType<SecretsByItem>();
        qDBusRegisterMetaType<Attributes>();
        // Registered first: the connection gives the object a helper of its own, which
        // then moves along to the service's thread.
        m_object = new Object(*this, options);
        const bool registered =
            m_connection.registerVirtualObject(kServicePath, m_object, QDBusConnection::SubPath);
        m_thread.start();
        m_object->moveToThread(&m_thread);
        m_running = registered && m_connection.registerService(m_busName);
        qputenv("SECRET_SERVICE_BUS_NAME", m_busName.toUtf8());
    }

    ~FakeSecretService()
    {
        m_connection.unregisterService(m_busName);
        m_connection.unregisterObject(kServicePath, QDBusConnection::UnregisterTree);
        QMetaObject::invokeMethod(
            m_object, [object = m_object] { delete object; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_busName);
    }

    bool isRunning() const { return m_running; }

    QList<Item> items() const
    {
        std::lock_guard guard(m_mutex);
        return m_items.values();
    }
    // How many items it was asked to create or replace.
    int stores() const
    {
        std::lock_guard guard(m_mutex);
        return m_stores;
    }

private:
    class Object : public QDBusVirtualObject {
    public:
        Object(FakeSecretService &service, Options options)
            : m_service(service)
            , m_options(options)
        {
        }

        QString introspect(const QString &) const override { return {}; }

        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            connection.send(answer(message));
            return true;
        }

    private:
        QDBusMessage answer(const QDBusMessage &message)
        {
            const QString path = message.path();
            const QString member = message.member();
            const QVariantList arguments = message.arguments();
            const auto reply = [&](const QVariantList &values) {
                return message.createReply(values);
            };
            const auto objectPath = [](const QString &text) {
                return QVariant::fromValue(QDBusObjectPath(text));
            };
            if (message.interface() == kPropertiesInterface) {
                const QVariantMap properties = propertiesOf(path);
                if (member == u"GetAll")
                    return reply({properties});
                if (member == u"Get" && arguments.size() == 2)
                    return reply({QVariant::fromValue(
                        QDBusVariant(properties.value(arguments.at(1).toString())))});
            }
            if (path == kServicePath) {
                if (member == u"OpenSession") {
                    if (arguments.value(0).toString() != u"plain")
                        return message.createErrorReply(
                            QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                            QStringLiteral("plain sessions only"));
                    return reply({QVariant::fromValue(QDBusVariant(QString())),
                        objectPath(kServicePath + QStringLiteral("/session/1"))});
                }
                if (member == u"ReadAlias")
                    return reply({objectPath(arguments.value(0).toString() == u"default"
                                && m_options.hasDefaultCollection
                            ? kCollectionPath
                            : QStringLiteral("/"))});
                if (member == u"SearchItems") {
                    const auto wanted = qdbus_cast<Attributes>(arguments.value(0));
                    return reply({QVariant::fromValue(search(wanted)),
                        QVariant::fromValue(QList<QDBusObjectPath>())});
                }
                if (member == u"Unlock")
                    return reply({arguments.value(0), objectPath(QStringLiteral("/"))});
                if (member == u"GetSecrets") {
                    SecretsByItem secrets;
                    for (const auto &item : qdbus_cast<QList<QDBusObjectPath>>(arguments.value(0)))
                        if (const auto secret = secretOf(item.path()))
                            secrets.insert(item, *secret);
                    return reply({QVariant::fromValue(secrets)});
                }
            }
            if ((path == kCollectionPath || path == kDefaultAliasPath)
                && m_options.hasDefaultCollection && member == u"CreateItem") {
                if (m_options.refusesToStore)
                    return message.createErrorReply(
                        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                        QStringLiteral("the collection refuses"));
                const auto properties = qdbus_cast<QVariantMap>(arguments.value(0));
                const auto secret = qdbus_cast<ZTDBusSecret>(arguments.value(1));
                Item item {properties.value(QStringLiteral("org.freedesktop.Secret.Item.Label"))
                               .toString(),
                    qdbus_cast<Attributes>(
                        properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes"))),
                    secret.value};
                return reply({objectPath(store(item, arguments.value(2).toBool())),
                    objectPath(QStringLiteral("/"))});
            }
            if (path.startsWith(kCollectionPath + u'/')) {
                if (member == u"Delete") {
                    std::lock_guard guard(m_service.m_mutex);
                    m_service.m_items.remove(path);
                    return reply({objectPath(QStringLiteral("/"))});
                }
                if (member == u"GetSecret") {
                    if (const auto secret = secretOf(path))
                        return reply({QVariant::fromValue(*secret)});
                }
            }
            if (member == u"Close")
                return reply({});
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("the fake has no ") + member + QStringLiteral(" at ") + path);
        }

        QVariantMap propertiesOf(const QString &path)
        {
            std::lock_guard guard(m_service.m_mutex);
            const QVariant never = QVariant::fromValue(quint64(0));
            if (path == kServicePath)
                return {{QStringLiteral("Collections"),
                    QVariant::fromValue(
                        QList<QDBusObjectPath>() << QDBusObjectPath(kCollectionPath))}};
            if (path == kCollectionPath || path == kDefaultAliasPath) {
                QList<QDBusObjectPath> items;
                for (const QString &item : m_service.m_items.keys())
                    items.append(QDBusObjectPath(item));
                return {{QStringLiteral("Items"), QVariant::fromValue(items)},
                    {QStringLiteral("Label"), QStringLiteral("Login")},
                    {QStringLiteral("Locked"), false}, {QStringLiteral("Created"), never},
                    {QStringLiteral("Modified"), never}};
            }
            const Item item = m_service.m_items.value(path);
            return {{QStringLiteral("Label"), item.label},
                {QStringLiteral("Attributes"), QVariant::fromValue(item.attributes)},
                {QStringLiteral("Locked"), false}, {QStringLiteral("Created"), never},
                {QStringLiteral("Modified"), never}};
        }

        QList<QDBusObjectPath> search(const Attributes &wanted)
        {
            std::lock_guard guard(m_service.m_mutex);
            QList<QDBusObjectPath> found;
            for (auto item = m_service.m_items.cbegin(); item != m_service.m_items.cend(); ++item) {
                bool matches = true;
                for (auto pair = wanted.cbegin(); pair != wanted.cend(); ++pair)
                    matches = matches && item->attributes.value(pair.key()) == pair.value();
                if (matches)
                    found.append(QDBusObjectPath(item.key()));
            }
            return found;
        }

        std::optional<ZTDBusSecret> secretOf(const QString &path)
        {
            std::lock_guard guard(m_service.m_mutex);
            if (!m_service.m_items.contains(path))
                return std::nullopt;
            return ZTDBusSecret {QDBusObjectPath(kServicePath + QStringLiteral("/session/1")), {},
                m_service.m_items.value(path).secret, QStringLiteral("text/plain")};
        }

        QString store(const Item &item, bool replace)
        {
            std::lock_guard guard(m_service.m_mutex);
            ++m_service.m_stores;
            if (replace) {
                for (auto stored = m_service.m_items.begin(); stored != m_service.m_items.end();
                     ++stored) {
                    if (stored->attributes == item.attributes) {
                        *stored = item;
                        return stored.key();
                    }
                }
            }
            const QString path = kCollectionPath + u'/' + QString::number(++m_lastItem);
            m_service.m_items.insert(path, item);
            return path;
        }

        FakeSecretService &m_service;
        const Options m_options;
        int m_lastItem = 0;
    };

    const QString m_busName;
    QDBusConnection m_connection;
    QThread m_thread;
    Object *m_object = nullptr;
    bool m_running = false;
    mutable std::mutex m_mutex;
    QMap<QString, Item> m_items;
    int m_stores = 0;
};

} // namespace

// Where no Secret Service answers (libsecret is pointed at a name nobody owns), the
// platform keeps secrets in the private file store and says so once.
TEST(ZTSecretServiceKeychainBackend, WithoutASecretServiceInstallFallsBackToTheFileStore)
{
    qputenv(
        "SECRET_SERVICE_BUS_NAME", ZTTestBusName(QStringLiteral("org.example.nobody")).toUtf8());
    ASSERT_FALSE(ZTSecretServiceKeychainBackend::isAvailable());
    ZTPlatform::install();
    ZTPlatform::install();
    const auto backend = std::dynamic_pointer_cast<ZTFileKeychainBackend>(
        ZTKeychainAccess::sharedAccess().backend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->filePath(), ZTFileKeychainBackend::defaultFilePath());
    EXPECT_EQ(ZTLogFileText().count(kFallbackWarning), 1);

    EXPECT_TRUE(ZTStored(ZTKeychainAccess::sharedAccess().store(
        QStringLiteral("pw"), QStringLiteral("ada"), QStringLiteral("work"))));
    EXPECT_EQ(ZTFileKeychainBackend().read(QStringLiteral("ada"), QStringLiteral("work")).password,
        QStringLiteral("pw"));
    qunsetenv("SECRET_SERVICE_BUS_NAME");
}

// Through the Secret Service of the session: the keyring daemon that scripts/test
// starts on the tests' bus, or a developer's desktop.
TEST(ZTSecretServiceKeychainBackend, RoundTripThroughARunningSecretService)
{
    if (!ZTSecretServiceKeychainBackend::isAvailable())
        GTEST_SKIP() << "no Secret Service on this bus: scripts/test starts one";
    ZTSecretServiceKeychainBackend backend;
    const QString user = QStringLiteral("vek-test-user");
    const QString account = QStringLiteral("vek-test.invalid");
    const QString other = QStringLiteral("vek-test-other.invalid");
    ASSERT_TRUE(ZTStored(backend.store(QStringLiteral("first"), user, account)));
    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("second"), user, account)));
    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("elsewhere"), user, other)));
    EXPECT_EQ(backend.read(user, account).password, QStringLiteral("second"));
    EXPECT_EQ(backend.read(user, other).password, QStringLiteral("elsewhere"));
    // What another client of the service reads under the program's attributes.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("username"), user, QStringLiteral("account"),
            account});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("second"));
    EXPECT_TRUE(backend.remove(user, account));
    EXPECT_TRUE(backend.remove(user, other));
    EXPECT_EQ(backend.read(user, account).password, std::nullopt);
    EXPECT_EQ(ZTLogFileText().count(kFallbackWarning), 0);
}

TEST(ZTSecretServiceKeychainBackend, SecretsRoundTripThroughTheServiceOnTheBus)
{
    ZTTestHome home;
    FakeSecretService service;
    ASSERT_TRUE(service.isRunning());
    ASSERT_TRUE(ZTSecretServiceKeychainBackend::isAvailable());
    ZTPlatform::install();
    ASSERT_NE(std::dynamic_pointer_cast<ZTSecretServiceKeychainBackend>(
                  ZTKeychainAccess::sharedAccess().backend()),
        nullptr);
    ZTDebugLog::setEnabled(true);

    auto &keychain = ZTKeychainAccess::sharedAccess();
    const QString user = QStringLiteral("ada");
    const QString account = QStringLiteral("work.example.com");
    const QString other = QStringLiteral("home.example.com");
    const QString unicode = QStringLiteral("p\u00e4ss w\u00f6rd \u20ac1");
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("first-secret"), user, account)));
    ASSERT_TRUE(ZTStored(keychain.store(unicode, user, account)));
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("other-secret"), user, other)));

    EXPECT_EQ(keychain.read(user, account).password, unicode);
    EXPECT_EQ(keychain.read(user, other).password, QStringLiteral("other-secret"));
    EXPECT_EQ(keychain.read(QStringLiteral("bob"), account).password, std::nullopt);

    // Saving again replaced the item: one per user and account, under the program's schema.
    const auto items = service.items();
    ASSERT_EQ(items.size(), 2);
    const auto stored = std::find_if(items.begin(), items.end(), [&](const auto &item) {
        return item.attributes.value(QStringLiteral("account")) == account;
    });
    ASSERT_NE(stored, items.end());
    EXPECT_EQ(stored->attributes.value(QStringLiteral("username")), user);
    EXPECT_EQ(stored->attributes.value(QStringLiteral("xdg:schema")),
        QString::fromLatin1(ZTSecretServiceKeychainBackend::schemaName));
    EXPECT_EQ(stored->secret, unicode.toUtf8());
    EXPECT_TRUE(stored->label.contains(account));

    EXPECT_TRUE(keychain.removePassword(user, account));
    EXPECT_EQ(keychain.read(user, account).password, std::nullopt);
    EXPECT_EQ(keychain.read(user, other).password, QStringLiteral("other-secret"));
    EXPECT_EQ(service.items().size(), 1);

    const QString log = ZTLogFileText();
    EXPECT_EQ(log.count(kFallbackWarning), 0);
    for (const QString &secret :
        {QStringLiteral("first-secret"), unicode, QStringLiteral("other-secret")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

// Every save stores each account's secret again: one the service is known to
// hold, stored or read in this run, costs no call; a changed one, or one removed
// since, is stored.
TEST(ZTSecretServiceKeychainBackend, ASecretTheServiceHoldsIsNotStoredAgain)
{
    ZTTestHome home;
    FakeSecretService service;
    ASSERT_TRUE(service.isRunning());
    const QString user = QStringLiteral("ada");
    const QString account = QStringLiteral("work.example.com");
    {
        ZTSecretServiceKeychainBackend backend;
        struct Step {
            const char *what;
            std::function<void()> act;
            int stores;
        };
        const Step steps[] = {
            {"the first save",
                [&] {
                    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("first"), user, account)));
                },
                1},
            {"the same again",
                [&] {
                    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("first"), user, account)));
                },
                1},
            {"read, then saved",
                [&] {
                    EXPECT_EQ(backend.read(user, account).password, QStringLiteral("first"));
                    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("first"), user, account)));
                },
                1},
            {"changed",
                [&] {
                    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("second"), user, account)));
                },
                2},
            {"another user",
                [&] {
                    EXPECT_TRUE(ZTStored(
                        backend.store(QStringLiteral("second"), QStringLiteral("bob"), account)));
                },
                3},
            {"removed, then saved",
                [&] {
                    EXPECT_TRUE(backend.remove(user, account));
                    EXPECT_TRUE(ZTStored(backend.store(QStringLiteral("second"), user, account)));
                },
                4},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            EXPECT_EQ(service.stores(), step.stores);
        }
    }
    // The next run knows nothing until it reads what the service holds.
    ZTSecretServiceKeychainBackend nextRun;
    EXPECT_TRUE(ZTStored(nextRun.store(QStringLiteral("second"), user, account)));
    EXPECT_EQ(service.stores(), 5);
    ZTSecretServiceKeychainBackend thirdRun;
    EXPECT_EQ(thirdRun.read(user, account).password, QStringLiteral("second"));
    EXPECT_TRUE(ZTStored(thirdRun.store(QStringLiteral("second"), user, account)));
    EXPECT_EQ(service.stores(), 5);
    EXPECT_EQ(service.items().size(), 2);
}

// A service that answers but has no collection to store into is passed over.
TEST(ZTSecretServiceKeychainBackend, AServiceWithoutACollectionLeavesSecretsToTheFileStore)
{
    ZTTestHome home;
    FakeSecretService service({.hasDefaultCollection = false});
    ASSERT_TRUE(service.isRunning());
    EXPECT_FALSE(ZTSecretServiceKeychainBackend::isAvailable());
    EXPECT_NE(std::dynamic_pointer_cast<ZTFileKeychainBackend>(
                  ZTSecretServiceKeychainBackend::preferredBackend()),
        nullptr);
    EXPECT_EQ(ZTLogFileText().count(kFallbackWarning), 1);
}

TEST(ZTSecretServiceKeychainBackend, ARefusedStoreIsFalseAndLoggedWithoutTheSecret)
{
    ZTTestHome home;
    FakeSecretService refusing({.refusesToStore = true});
    ASSERT_TRUE(refusing.isRunning());
    ZTSecretServiceKeychainBackend backend;
    EXPECT_FALSE(ZTStored(backend.store(QStringLiteral("refused-secret"), QStringLiteral("ada"),
        QStringLiteral("work.example.com"))));
    EXPECT_EQ(backend.read(QStringLiteral("ada"), QStringLiteral("work.example.com")).password,
        std::nullopt);
    EXPECT_TRUE(refusing.items().isEmpty());
    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("could not store the password for account \"work.example.com\"")));
    EXPECT_FALSE(log.contains(QStringLiteral("refused-secret")));
}

// libsecret and GIO are mapped at the first secret, not with the program (each
// case runs in a process of its own under ctest).
TEST(ZTSecretServiceKeychainBackend, LibsecretIsLoadedAtTheFirstSecretNotAtStart)
{
    ASSERT_FALSE(ZTLibSecret::isLoaded()) << "linked in, or loaded by an earlier case";
    ZTTestHome home;
    ZTPlatform::install();
    EXPECT_FALSE(ZTLibSecret::isLoaded());
    FakeSecretService service;
    ASSERT_TRUE(service.isRunning());
    EXPECT_FALSE(ZTLibSecret::isLoaded());

    auto &keychain = ZTKeychainAccess::sharedAccess();
    ASSERT_TRUE(ZTStored(keychain.store(
        QStringLiteral("lazy-secret"), QStringLiteral("ada"), QStringLiteral("work.example.com"))));
    EXPECT_TRUE(ZTLibSecret::isLoaded());
    ASSERT_NE(ZTLibSecret::shared(), nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<ZTSecretServiceKeychainBackend>(keychain.backend()), nullptr);
    ASSERT_EQ(service.items().size(), 1);
    EXPECT_EQ(service.items().first().secret, QByteArray("lazy-secret"));
    EXPECT_EQ(keychain.read(QStringLiteral("ada"), QStringLiteral("work.example.com")).password,
        QStringLiteral("lazy-secret"));
    EXPECT_EQ(ZTLogFileText().count(kFallbackWarning), 0);
}

// Without libsecret installed a running Secret Service cannot be reached: secrets
// go to the private file, and the Secret Service back end fails each call cleanly.
TEST(ZTSecretServiceKeychainBackend, WithoutLibsecretSecretsGoToTheFileStore)
{
    ZTLibSecret::setFileName("libvek-no-such-secret.so.0");
    ZTTestHome home;
    FakeSecretService service;
    ASSERT_TRUE(service.isRunning());
    ZTPlatform::install();
    ZTDebugLog::setEnabled(true);

    auto &keychain = ZTKeychainAccess::sharedAccess();
    const auto file = std::dynamic_pointer_cast<ZTFileKeychainBackend>(keychain.backend());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ZTLibSecret::shared(), nullptr);
    EXPECT_TRUE(ZTLibSecret::loadError().contains(QStringLiteral("libvek-no-such-secret")));
    EXPECT_TRUE(ZTStored(keychain.store(
        QStringLiteral("file-secret"), QStringLiteral("ada"), QStringLiteral("work"))));
    EXPECT_EQ(keychain.read(QStringLiteral("ada"), QStringLiteral("work")).password,
        QStringLiteral("file-secret"));
    EXPECT_EQ(ZTFileKeychainBackend().read(QStringLiteral("ada"), QStringLiteral("work")).password,
        QStringLiteral("file-secret"));

    ZTSecretServiceKeychainBackend unreachable;
    EXPECT_FALSE(ZTStored(unreachable.store(QStringLiteral("unstored-secret"),
        QStringLiteral("ada"), QStringLiteral("work.example.com"))));
    EXPECT_EQ(unreachable.read(QStringLiteral("ada"), QStringLiteral("work.example.com")).password,
        std::nullopt);
    EXPECT_FALSE(unreachable.remove(QStringLiteral("ada"), QStringLiteral("work.example.com")));
    EXPECT_TRUE(service.items().isEmpty());

    const QString log = ZTLogFileText();
    EXPECT_TRUE(log.contains(QStringLiteral("libsecret cannot be loaded")));
    EXPECT_EQ(log.count(kFallbackWarning), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("could not store the password for account \"work.example.com\"")));
    for (const QString &secret : {QStringLiteral("file-secret"), QStringLiteral("unstored-secret")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

// Against a real keyring daemon of the test's own, through the platform's choice
// of back end, as the program uses it.
namespace {

const QString kAccount = QStringLiteral("Jira/jira.example.com");
const QString kAda = QStringLiteral("ada");
const QString kBob = QStringLiteral("bob");
// No call waits on a prompt or on a service that is gone: well under this.
constexpr qint64 kPromptMilliseconds = 2000;

QStringList lookup(const QString &username)
{
    return {QStringLiteral("lookup"), QStringLiteral("username"), username,
        QStringLiteral("account"), kAccount};
}

// The platform's keychain on the keyring, in a home of its own.
ZTKeychainAccess &keychainOn(const ZTTestKeyring &keyring)
{
    EXPECT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    ZTPlatform::install();
    auto &keychain = ZTKeychainAccess::sharedAccess();
    EXPECT_NE(
        std::dynamic_pointer_cast<ZTSecretServiceKeychainBackend>(keychain.backend()), nullptr);
    return keychain;
}

// Reading, storing and removing Ada's secret each fail, without waiting.
void expectEveryCallToFailAtOnce(ZTKeychainAccess &keychain)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(keychain.read(kAda, kAccount).password, std::nullopt);
    EXPECT_FALSE(ZTStored(keychain.store(QStringLiteral("unstored-secret"), kAda, kAccount)));
    EXPECT_FALSE(keychain.removePassword(kAda, kAccount));
    EXPECT_LT(timer.elapsed(), kPromptMilliseconds);
}

// Whether the keychain file holds a secret: beside them it keeps only marks of
// which items the keyring holds.
bool keychainFileHoldsSecrets()
{
    QVariantMap held = ZTPropertyList::read(ZTFileKeychainBackend::defaultFilePath()).value.toMap();
    held.remove(QStringLiteral("ZTKeyringSecrets"));
    return !held.isEmpty();
}

} // namespace

// Two accounts on one host: each stored, read, changed and deleted on its own,
// in the keyring under the program's schema and never in the file.
TEST(ZTSecretServiceKeychainBackend, AccountsSecretsLiveInTheKeyring)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-first"), kAda, kAccount)));
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("bob-secret"), kBob, kAccount)));
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-first"));
    EXPECT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-secret"));

    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-changed"), kAda, kAccount)));
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-changed"));
    EXPECT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-secret"));
    const QString found = keyring.secretTool(
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("account"), kAccount});
    EXPECT_EQ(found.count(QStringLiteral("schema = com.quorvane.vek.Password")), 2)
        << found.toStdString();
    EXPECT_FALSE(found.contains(QStringLiteral("ada-first")));
    EXPECT_EQ(keyring.secretTool(lookup(kAda)), QStringLiteral("ada-changed"));

    EXPECT_TRUE(keychain.removePassword(kAda, kAccount));
    EXPECT_EQ(keychain.read(kAda, kAccount).password, std::nullopt);
    EXPECT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-secret"));
    EXPECT_EQ(keyring.secretTool(lookup(kAda)), QString());
    EXPECT_EQ(keyring.secretTool(lookup(kBob)), QStringLiteral("bob-secret"));

    EXPECT_FALSE(keychainFileHoldsSecrets());
    const QString log = ZTLogFileText();
    EXPECT_EQ(log.count(kFallbackWarning), 0);
    for (const QString &secret :
        {QStringLiteral("ada-first"), QStringLiteral("ada-changed"), QStringLiteral("bob-secret")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

// A locked keyring is said to be locked at once, without a prompt to wait on; the
// secret stays in it, and the account reads it again once the user unlocks it.
TEST(ZTSecretServiceKeychainBackend, ALockedKeyringIsReportedAndItsSecretsKept)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("kept-secret"), kAda, kAccount)));
    ASSERT_TRUE(keyring.lock());

    expectEveryCallToFailAtOnce(keychain);
    const QString log = ZTLogFileText();
    EXPECT_EQ(log.count(QStringLiteral("the keyring is locked")), 3);
    EXPECT_TRUE(
        log.contains(QStringLiteral("could not read the password for account \"") + kAccount));
    EXPECT_FALSE(log.contains(QStringLiteral("unstored-secret")));
    EXPECT_FALSE(keychainFileHoldsSecrets());

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("kept-secret"));
    EXPECT_TRUE(ZTStored(keychain.store(QStringLiteral("changed-secret"), kAda, kAccount)));
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("changed-secret"));
}

// A read or a store that fails says why: a locked keyring, the user's to unlock,
// is told apart from an item that is not there and from a keyring that is gone.
TEST(ZTSecretServiceKeychainBackend, AFailedReadOrStoreSaysWhetherTheKeyringIsLocked)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("kept-secret"), kAda, kAccount)));
    const ZTKeychainRead missing = keychain.read(kBob, kAccount);
    EXPECT_EQ(missing.password, std::nullopt);
    EXPECT_FALSE(missing.failure) << "no item is no failure";

    ASSERT_TRUE(keyring.lock());
    for (const QString &user : {kAda, kBob}) {
        SCOPED_TRACE(user.toStdString());
        const ZTKeychainRead locked = keychain.read(user, kAccount);
        EXPECT_EQ(locked.password, std::nullopt);
        ASSERT_TRUE(locked.failure);
        EXPECT_TRUE(locked.failure->locked);
    }
    const auto refused = keychain.store(QStringLiteral("unstored-secret"), kAda, kAccount);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->locked);
    EXPECT_FALSE(refused->reason.contains(QStringLiteral("unstored-secret")));

    ASSERT_TRUE(keyring.unlock());
    const ZTKeychainRead unlocked = keychain.read(kAda, kAccount);
    EXPECT_EQ(unlocked.password, QStringLiteral("kept-secret"));
    EXPECT_FALSE(unlocked.failure);
    EXPECT_EQ(keychain.store(QStringLiteral("changed-secret"), kAda, kAccount), std::nullopt);

    keyring.stop();
    const ZTKeychainRead gone = keychain.read(kAda, kAccount);
    EXPECT_EQ(gone.password, std::nullopt);
    ASSERT_TRUE(gone.failure);
    EXPECT_FALSE(gone.failure->locked);
    EXPECT_FALSE(gone.failure->reason.isEmpty());
    const auto notStored = keychain.store(QStringLiteral("unstored-secret"), kAda, kAccount);
    ASSERT_TRUE(notStored);
    EXPECT_FALSE(notStored->locked);
    EXPECT_FALSE(keychainFileHoldsSecrets());
}

// The keyring daemon gone mid-session: each call fails at once and says why, and
// no secret is written to the file behind the user's back.
TEST(ZTSecretServiceKeychainBackend, AKeyringGoneMidSessionIsReportedAndNothingGoesToTheFile)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("kept-secret"), kAda, kAccount)));
    keyring.stop();

    expectEveryCallToFailAtOnce(keychain);
    const QString log = ZTLogFileText();
    for (const char *call : {"read", "store", "remove"})
        EXPECT_TRUE(log.contains(QStringLiteral("could not %1 the password for account \"%2\": ")
                                     .arg(QLatin1String(call), kAccount)))
            << call;
    EXPECT_FALSE(log.contains(QStringLiteral("unstored-secret")));
    EXPECT_FALSE(keychainFileHoldsSecrets());
}

// Secrets saved in the file while no keyring answered are read from it once one
// does, and each moves into the keyring at its next write; while the keyring
// cannot take it, the file keeps it.
TEST(ZTSecretServiceKeychainBackend, SecretsFromTheFileMoveIntoTheKeyringAtTheirNextWrite)
{
    ZTTestHome home;
    {
        ZTFileKeychainBackend file;
        ASSERT_TRUE(ZTStored(file.store(QStringLiteral("ada-from-file"), kAda, kAccount)));
        ASSERT_TRUE(ZTStored(file.store(QStringLiteral("bob-from-file"), kBob, kAccount)));
    }
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-from-file"));
    EXPECT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-from-file"));

    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-from-file"), kAda, kAccount)));
    EXPECT_EQ(keyring.secretTool(lookup(kAda)), QStringLiteral("ada-from-file"));
    EXPECT_EQ(ZTFileKeychainBackend().read(kAda, kAccount).password, std::nullopt);
    EXPECT_EQ(
        ZTFileKeychainBackend().read(kBob, kAccount).password, QStringLiteral("bob-from-file"));
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-from-file"));

    ASSERT_TRUE(keyring.lock());
    EXPECT_FALSE(ZTStored(keychain.store(QStringLiteral("bob-changed"), kBob, kAccount)));
    EXPECT_FALSE(keychain.removePassword(kBob, kAccount));
    EXPECT_EQ(
        ZTFileKeychainBackend().read(kBob, kAccount).password, QStringLiteral("bob-from-file"));
    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-from-file"));

    EXPECT_TRUE(keychain.removePassword(kBob, kAccount));
    EXPECT_EQ(keychain.read(kBob, kAccount).password, std::nullopt);
    EXPECT_EQ(ZTFileKeychainBackend().read(kBob, kAccount).password, std::nullopt);
    EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-from-file"));
}

// A hung session bus (its daemon stopped) would hold each call for D-Bus's 25 s.
// Past the deadline a quit sets, every call fails at once, saying so; the
// secret the keyring was to take from the file stays there whole, and a later
// run moves it once the bus answers.
TEST(ZTSecretServiceKeychainBackend, AHungBusHoldsNoCallPastTheDeadline)
{
    ZTTestHome home;
    {
        ZTFileKeychainBackend file;
        ASSERT_TRUE(ZTStored(file.store(QStringLiteral("bob-from-file"), kBob, kAccount)));
    }
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-secret"), kAda, kAccount)));
    ASSERT_EQ(keychain.read(kBob, kAccount).password, QStringLiteral("bob-from-file"));
    ASSERT_TRUE(keyring.pauseBus());

    QElapsedTimer timer;
    timer.start();
    keychain.endCallsBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    // Held by the keyring already: no call is made.
    EXPECT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-secret"), kAda, kAccount)));
    const auto notMoved = keychain.store(QStringLiteral("bob-from-file"), kBob, kAccount);
    ASSERT_TRUE(notMoved);
    EXPECT_TRUE(notMoved->stillKept);
    EXPECT_EQ(notMoved->reason, QStringLiteral("the keyring did not answer in time"));
    // A new secret, in no file, is not kept anywhere.
    const auto notStored = keychain.store(QStringLiteral("ada-changed"), kAda, kAccount);
    ASSERT_TRUE(notStored);
    EXPECT_FALSE(notStored->stillKept);
    EXPECT_TRUE(keychain.read(kAda, kAccount).failure);
    EXPECT_FALSE(keychain.removePassword(kBob, kAccount));
    EXPECT_LT(timer.elapsed(), kPromptMilliseconds);
    EXPECT_EQ(
        ZTFileKeychainBackend().read(kBob, kAccount).password, QStringLiteral("bob-from-file"));

    keyring.resumeBus();
    ZTSecretServiceKeychainBackend nextRun(std::make_shared<ZTFileKeychainBackend>());
    EXPECT_EQ(nextRun.read(kBob, kAccount).password, QStringLiteral("bob-from-file"));
    EXPECT_TRUE(ZTStored(nextRun.store(QStringLiteral("bob-from-file"), kBob, kAccount)));
    EXPECT_EQ(keyring.secretTool(lookup(kBob)), QStringLiteral("bob-from-file"));
    EXPECT_EQ(ZTFileKeychainBackend().read(kBob, kAccount).password, std::nullopt);
    EXPECT_EQ(nextRun.read(kAda, kAccount).password, QStringLiteral("ada-secret"));
}

// A save that moved Ada's secret into the keyring and was killed while taking
// it out of the file left a copy there. Once the keyring is seen to hold it,
// read or saved again, the copy goes through an atomic rewrite that leaves
// nothing beside the file; Bob's, which the keyring lacks, stays.
TEST(ZTSecretServiceKeychainBackend, ACopyInTheFileGoesOnceTheKeyringHoldsTheSecret)
{
    const struct {
        const char *what;
        std::function<void(ZTKeychainAccess &)> act;
    } cases[] = {
        {"read",
            [](ZTKeychainAccess &keychain) {
                EXPECT_EQ(keychain.read(kAda, kAccount).password, QStringLiteral("ada-secret"));
                EXPECT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-secret"), kAda, kAccount)));
            }},
        {"saved again",
            [](ZTKeychainAccess &keychain) {
                EXPECT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-secret"), kAda, kAccount)));
            }},
    };
    ZTTestHome home;
    ZTTestKeyring keyring;
    ASSERT_TRUE(ZTStored(
        ZTSecretServiceKeychainBackend().store(QStringLiteral("ada-secret"), kAda, kAccount)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // As a save killed between the two writes left it: the copy, and
            // no mark of the keyring holding it yet.
            ZTFileKeychainBackend file;
            ASSERT_TRUE(file.remove(kAda, kAccount));
            ASSERT_TRUE(ZTStored(file.store(QStringLiteral("ada-secret"), kAda, kAccount)));
            ASSERT_TRUE(ZTStored(file.store(QStringLiteral("bob-from-file"), kBob, kAccount)));
        }

        c.act(keychainOn(keyring));
        const QString path = ZTFileKeychainBackend::defaultFilePath();
        EXPECT_FALSE(ZTReadTestFile(path).contains("ada-secret"));
        EXPECT_EQ(
            ZTFileKeychainBackend().read(kBob, kAccount).password, QStringLiteral("bob-from-file"));
        EXPECT_EQ(QFileInfo(path).permissions().toInt() & 0x0077, 0);
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
            QStringList {QStringLiteral("Keychain.plist")});
        EXPECT_EQ(keyring.secretTool(lookup(kAda)), QStringLiteral("ada-secret"));
    }
}

// Choosing the back end again (after a keyring found absent) makes no second
// store of the keychain file: a thread still holding the store of the first
// choice and another storing through the new one both keep their secret.
TEST(ZTSecretServiceKeychainBackend, OneFileStoreServesEveryChoiceOfTheBackEnd)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    auto &keychain = keychainOn(keyring);
    // Into the keyring; the file keeps its mark.
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("bob-secret"), kBob, kAccount)));
    keyring.hideBus();
    ZTPlatform::install();
    const auto held = keychain.backend();
    ASSERT_NE(std::dynamic_pointer_cast<ZTFileKeychainBackend>(held), nullptr);
    ASSERT_TRUE(keychain.read(kBob, kAccount).failure);

    const QString carl = QStringLiteral("carl");
    std::thread other([&] {
        EXPECT_TRUE(ZTStored(keychain.store(QStringLiteral("ada-secret"), kAda, kAccount)));
    });
    other.join();
    EXPECT_TRUE(ZTStored(held->store(QStringLiteral("carl-secret"), carl, kAccount)));
    ZTFileKeychainBackend file;
    EXPECT_EQ(file.read(kAda, kAccount).password, QStringLiteral("ada-secret"));
    EXPECT_EQ(file.read(carl, kAccount).password, QStringLiteral("carl-secret"));
    keyring.showBus();
}

// Whether the thread sleeps in the kernel (waits on a call, a lock, a poll).
bool threadSleeps(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(") ");
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) == 'S';
}

// A call under way on a hung keyring, with a long deadline of its own (a
// synchronization reading a secret again), ends by the deadline a quit sets
// afterwards: the quit waits on the keyring once, not for that call and then
// its own.
TEST(ZTSecretServiceKeychainBackend, AQuitCutsACallUnderWayShort)
{
    ZTTestHome home;
    ZTTestKeyring keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    ZTSecretServiceKeychainBackend backend;
    ASSERT_TRUE(ZTStored(backend.store(QStringLiteral("ada-secret"), kAda, kAccount)));
    ASSERT_TRUE(keyring.pauseDaemon());

    std::atomic<pid_t> readingThread {0};
    ZTKeychainRead read;
    std::thread reading([&] {
        const ZTKeychainCallsDeadline own(
            std::chrono::steady_clock::now() + std::chrono::seconds(20));
        readingThread = pid_t(::gettid());
        read = backend.read(kAda, kAccount);
    });
    // Its first wait is the call to the keyring.
    while (!readingThread || !threadSleeps(readingThread))
        std::this_thread::yield();
    QElapsedTimer timer;
    timer.start();
    backend.endCallsBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    reading.join();
    keyring.resumeDaemon();
    EXPECT_LT(timer.elapsed(), kPromptMilliseconds);
    ASSERT_TRUE(read.failure);
    EXPECT_EQ(read.failure->reason, QStringLiteral("the keyring did not answer in time"));
}

} // namespace ZTSecretServiceKeychainBackendTestFile
} // namespace
