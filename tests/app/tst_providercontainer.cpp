/*
 * Checks how ProviderContainer resolves slots, then the object graph and start-up helpers that
 * depend on it. The tests read slots whose factories number what they build through one shared
 * counter, so an id or a pointer comparison shows whether a factory ran again. Unbound slots are
 * read through a small helper that turns the thrown error into text for a data table. Later tests
 * build a container from ProviderConfig's overrides and check that its parts share instances and
 * are released with it. The last ones cover removal of old credential keys, the displayed version
 * and build number parsing.
 */
#include "app/AppConstants.h"
#include "app/PackageInfo.h"
#include "app/ProviderConfig.h"
#include "app/Providers.h"
#include "app/StartupMaintenance.h"
#include "core/ClientVersion.h"
#include "net/ApiClient.h"
#include "net/TokenManager.h"
#include "platform/Preferences.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {
// The id records which factory call made the instance, so two builds can be told apart by value as
// well as by address.
struct Counter {
    int id;
};
// Both slots below draw from this one count, so their ids form a single sequence: a build through
// one slot shifts the next id of the other.
int g_built = 0;
// No lifetime is passed here, so this slot uses the default one, which the tests expect to mean
// one instance per container.
const Slot<Counter> sharedCounterSlot{QStringLiteral("sharedCounter"), [](ProviderContainer&) {
                                          return std::make_shared<Counter>(Counter{++g_built});
                                      }};
// PerUse makes the container call the factory at each read, so consecutive reads return rising
// ids.
const Slot<Counter> perUseCounterSlot{
    QStringLiteral("perUseCounter"),
    [](ProviderContainer&) { return std::make_shared<Counter>(Counter{++g_built}); }, SlotLifetime::PerUse};

// Reads the slot in a container without overrides, so the slot's own default factory has to
// answer. An UnboundSlotError becomes its message; another exception type would pass through to
// the caller.
template <typename T> QString refusal(const Slot<T>& slot) {
    ProviderContainer container;
    try {
        container.read(slot);
    } catch (const UnboundSlotError& e) {
        return e.message();
    }
    // Reached when the read succeeds. The text matches no expected message, so a slot that gained
    // a default fails its row.
    return QStringLiteral("<no refusal>");
}
} // namespace

// The slots and the counter are file-wide, while containers are local to a test, so nothing built
// in one test is reused by another.
class TestProviderContainer : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and data row, which keeps the ids below
    // independent of the order in which tests run.
    void init() { g_built = 0; }

    // The refusals happen here, while the table is filled: each row already holds the caught
    // message, and the test function merely compares two strings.
    void unboundRequiredSlotsRefuseWithTheirMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api client") << refusal(apiClientProvider) << "ApiClient 需要在 main 中注入";
        QTest::newRow("auth") << refusal(authRepositoryProvider) << "AuthRepository 需要在 main 中注入";
        QTest::newRow("script") << refusal(scriptRepositoryProvider) << "ScriptRepository 需要在 main 中注入";
        QTest::newRow("member") << refusal(memberRepositoryProvider) << "MemberRepository 需要在 main 中注入";
        QTest::newRow("order") << refusal(orderRepositoryProvider) << "OrderRepository 需要在 main 中注入";
        QTest::newRow("user") << refusal(userRepositoryProvider) << "UserRepository 需要在 main 中注入";
        QTest::newRow("token manager") << refusal(tokenManagerProvider) << "TokenManager 需要在 main 中注入";
        // The two SDK slots name a second place of injection in their message, unlike the other
        // rows.
        QTest::newRow("sdk token store")
            << refusal(sdkTokenStoreProvider) << "SdkTokenStore 需要在 main / provider_config 中注入";
        QTest::newRow("sdk token issuance") << refusal(sdkTokenIssuanceServiceProvider)
                                            << "SdkTokenIssuanceService 需要在 main / provider_config 中注入";
        QTest::newRow("preferences") << refusal(appSharedPreferencesProvider)
                                     << "Preferences 需要在 main 中注入";
    }
    void unboundRequiredSlotsRefuseWithTheirMessage() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(message, expected);
    }

    // The order of reads matters because the expected ids depend on how many builds came before.
    void sharedSlotsHoldOneInstancePerUseSlotsBuildEachTime() {
        ProviderContainer container;
        // Two reads of the shared slot cost one build, so g_built is 1 afterwards. The per-use
        // reads that follow therefore get 2 and 3; a second shared build would shift them.
        QCOMPARE(container.read(sharedCounterSlot).get(), container.read(sharedCounterSlot).get());
        QCOMPARE(container.read(perUseCounterSlot)->id, 2);
        QCOMPARE(container.read(perUseCounterSlot)->id, 3);
        QCOMPARE(container.read(eventBusProvider).get(), container.read(eventBusProvider).get());
        // Sharing ends at the container's border: a second container makes its own bus. Both
        // shared pointers live until the comparison is done, so equal addresses could not come
        // from reused memory.
        QVERIFY(ProviderContainer().read(eventBusProvider) != container.read(eventBusProvider));
    }

    // An override swaps where the instance comes from but leaves the slot's lifetime as declared.
    void overridesReplaceDefaultsAndKeepTheSlotLifetime() {
        auto bound = std::make_shared<Counter>(Counter{100});
        // Counts calls of the replacement factory. It is captured by reference, so it has to be
        // declared before the container that holds the factory.
        int repositories = 0;
        ProviderContainer container({
            overrideWithValue(sharedCounterSlot, bound),
            overrideWithFactory(
                perUseCounterSlot,
                [&](ProviderContainer&) { return std::make_shared<Counter>(Counter{++repositories}); }),
        });
        QCOMPARE(container.read(sharedCounterSlot), bound);
        // Ids 1 and 2 show the override still runs per read. Had it become shared, the second read
        // would return 1 again.
        QCOMPARE(container.read(perUseCounterSlot)->id, 1);
        QCOMPARE(container.read(perUseCounterSlot)->id, 2);
        // Still zero, so neither default factory ran alongside its override.
        QCOMPARE(g_built, 0);
    }

    // Newest first lets something built later shut down while what it was built on still exists.
    void disposalHooksRunNewestFirst() {
        QStringList order;
        // The hook is registered inside the factory, so it is added when the instance is built and
        // not on a later read of the same shared slot.
        const Slot<Counter> server{QStringLiteral("server"), [&](ProviderContainer& c) {
                                       c.onDispose([&] { order << QStringLiteral("server stopped"); });
                                       return std::make_shared<Counter>(Counter{0});
                                   }};
        {
            ProviderContainer container;
            container.onDispose([&] { order << QStringLiteral("first"); });
            container.read(server);
            // This repeated read finds the existing instance. If it built again, "server stopped"
            // would appear twice in the list.
            container.read(server);
        }
        QCOMPARE(order, (QStringList{"server stopped", "first"}));
    }

    // A factory that reads its own slot must end in a logic_error instead of recursing until the
    // stack runs out.
    void selfReferenceIsReportedNotRecursed() {
        const Slot<Counter>* self = nullptr;
        // The lambda captures the pointer itself by reference, so it sees the address assigned on
        // the next line. That assignment has to come before the first read.
        const Slot<Counter> loop{QStringLiteral("loop"), [&](ProviderContainer& c) { return c.read(*self); }};
        self = &loop;
        ProviderContainer container;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, container.read(loop));
    }

    // The client and the slots around it must meet in the same bus and token manager; separate
    // copies would split events and tokens between them.
    void startupOverridesShareOneGraph() {
        QTemporaryDir dir;
        auto preferences = std::make_shared<Preferences>(dir.filePath(QStringLiteral("p.ini")));
        auto secure = std::make_shared<MemorySecureDataService>();
        ApiSettings settings;
        settings.baseUrl = QStringLiteral("https://127.0.0.1:1");
        // Watches the client without owning it, so it can tell after the scope whether anything
        // still keeps the client alive.
        std::weak_ptr<ApiClient> watch;
        {
            ProviderContainer container(
                ProviderConfig::createProviderOverrides(preferences, secure, settings));
            const auto client = container.read(apiClientProvider);
            watch = client;
            // Addresses are compared because the client hands out references to its parts while
            // the container hands out shared pointers.
            QCOMPARE(&client->eventBus(), container.read(eventBusProvider).get());
            QCOMPARE(&client->tokenManager(), container.read(tokenManagerProvider).get());
            QCOMPARE(client->baseUrl(), settings.baseUrl);
            // The API-service slots build on the bound client, once per container.
            QVERIFY(container.read(membershipApiServiceProvider));
            QCOMPARE(container.read(userApiServiceProvider).get(),
                     container.read(userApiServiceProvider).get());
            QVERIFY(container.read(captchaApiServiceProvider));
            QCOMPARE(container.read(assistantWsServerProvider).get(),
                     container.read(assistantWsServerProvider).get());

            // waitFor runs an event loop until the coroutine ends. The token must land in the very
            // store passed to createProviderOverrides.
            QVERIFY(
                QCoro::waitFor(container.read(tokenManagerProvider)->saveRefreshToken(QStringLiteral("r")))
                    .isSuccess());
            QCOMPARE(secure->values().value(QStringLiteral("refresh_token")), QStringLiteral("r"));
        }
        // The container and the local client pointer are both gone here. A cycle of shared
        // pointers inside the graph would keep the client alive and fail this check.
        QVERIFY(watch.expired());
    }

    void legacyCredentialKeysAreRemoved() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.ini"));
        {
            // The inner scope destroys this object before the file is opened again, so the checks
            // below read what reached the disk.
            Preferences p(file);
            p.setString(QStringLiteral("cred_username"), QStringLiteral("alice"));
            p.setString(QStringLiteral("cred_password"), QStringLiteral("plain"));
            p.setString(QStringLiteral("cred_expires_at"), QStringLiteral("2030-01-01T00:00:00"));
            p.setBool(QStringLiteral("cred_remember_me"), true);
            p.setBool(QStringLiteral("cred_auto_login"), true);
            StartupMaintenance::removeLegacyCredentialKeys(p);
        }
        Preferences reopened(file);
        // Five keys were written and three removed. The two kept ones are choices of the user, not
        // credentials.
        QCOMPARE(reopened.keys().size(), 2);
        QCOMPARE(reopened.getBool(QStringLiteral("cred_remember_me")), true);
        QCOMPARE(reopened.getBool(QStringLiteral("cred_auto_login")), true);
    }

    void displayVersionFromPackageInformation() {
        ClientVersion::set(QString::fromLatin1(PackageInfo::kVersion),
                           QString::fromLatin1(PackageInfo::kBuildNumber));
        // Sets a version that differs from the package's, so the comparison below fails if the
        // displayed text is taken from ClientVersion.
        ClientVersion::set(QStringLiteral("9.9.9"), QStringLiteral("999"));
        // Accepts three dotted numbers, a blank and a word in parentheses, such as "1.4.0 (27)".
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+ \\(\\w+\\)$"))
                    .match(AppConstants::displayVersion())
                    .hasMatch());
        QCOMPARE(AppConstants::displayVersion(),
                 QStringLiteral("%1 (%2)").arg(QLatin1String(PackageInfo::kVersion),
                                               QLatin1String(PackageInfo::kBuildNumber)));
    }

    // Surrounding blanks are ignored, and text that is not a number, the empty string included,
    // falls back to 1.
    void buildNumberForVersionCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("digits") << "42" << 42;
        QTest::newRow("blank around") << " 7 " << 7;
        QTest::newRow("not a number") << "nightly" << 1;
        QTest::newRow("empty") << "" << 1;
    }
    void buildNumberForVersionCheck() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(ClientVersion::parseBuildNumber(text), number);
    }
};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProviderContainer)
#include "tst_providercontainer.moc"
