/*
 * Exercises the account repository, the SDK token service and the captcha service over HTTP
 * against a test server, then compares what they return with what is left in storage. Before each
 * test function or data row, init builds a new secure store, server and client, then the services
 * on top of them, and cleanup takes them down in reverse. The secure store is shared by the
 * session tokens, the user record, the SDK pairs and the remembered credentials, so many checks
 * look at its raw keys. Faults are armed on the server just before the call they should hit, and
 * QCoro::waitFor runs the event loop until that call has finished.
 */
#include "ServerFixture.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/SdkTokenIssuanceService.h"
#include "core/Md5.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace tarnwick;

// QTest::addColumn and QFETCH carry values through QVariant, so Failure must be a known metatype
// before the "expected" column can use it. The macro has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(tarnwick::Failure)

namespace {
// An account the server knows from the start: tests sign in with it without registering it first.
const QString kDemo = QStringLiteral("demo2026");
const QString kDemoPassword = QStringLiteral("xingsuo123");
// The paths serve only to aim injected faults and to count requests; the services build their own
// requests.
const QString kLogin = QStringLiteral("/api/v1/auth/login");
const QString kSdkToken = QStringLiteral("/api/v1/auth/sdk-token");
} // namespace

// A slot ending in _data fills a table, and Qt runs the slot of the same name once for each row,
// with init and cleanup around every run. State changed by one row therefore does not reach the
// next, except through m_clock.
class tst_AuthRepository : public QObject {
    Q_OBJECT

private slots:
    // The order follows the dependencies: the fixture needs the store, the API services need the
    // fixture's client, and the repository needs them all.
    void init() {
        m_storage = std::make_unique<MemorySecureDataService>();
        m_fx = std::make_unique<test::ServerFixture>(m_storage.get());
        QString error;
        // A failed QVERIFY2 returns from init at once, so the members created below stay null;
        // cleanup copes with that because resetting a null unique_ptr does nothing.
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        m_api = std::make_unique<AuthApiService>(*m_fx->client);
        m_membership = std::make_unique<MembershipApiService>(*m_fx->client);
        m_sdkStore = std::make_unique<SdkTokenStore>(*m_storage);
        // The fixture's preferences and tokens are passed in, so a test can look at or prepare the
        // same data that the repository works on.
        m_repo = std::make_unique<AuthRepositoryImpl>(*m_api, *m_membership, m_fx->preferences, *m_sdkStore,
                                                      *m_storage, m_fx->tokens, m_clock);
    }

    // The client is closed while the services built on it still exist. Then each object goes
    // before those it was constructed from: the repository first, and the store last because the
    // fixture was given a raw pointer to it.
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        m_repo.reset();
        m_sdkStore.reset();
        m_membership.reset();
        m_api.reset();
        m_fx.reset();
        m_storage.reset();
    }

    void signInStoresSessionAndUser() {
        // The server only accepts the MD5 hex digest of the password, never the password itself.
        const auto user = QCoro::waitFor(m_repo->login(kDemo, kDemoPassword, QStringLiteral("dev-1"),
                                                       QStringLiteral("Windows电脑"), QStringLiteral("pc")));
        // failure() is tested before it is used because it has nothing to point to after a
        // success, and the message expression must hold for both outcomes.
        QVERIFY2(user.isSuccess(), qPrintable(user.failure() ? user.failure()->message() : QString()));
        QCOMPARE(user.value().username, kDemo);
        QVERIFY(QCoro::waitFor(m_fx->tokens.hasValidToken()));
        // The record is parsed back from its stored text, so this covers the written format as
        // well as the presence of the key.
        const auto stored =
            UserModel::fromStoredText(m_storage->values().value(QStringLiteral("user_profile")));
        QVERIFY(stored);
        QCOMPARE(stored->id, user.value().id);
        // Every stored value is searched, whatever its key, so the plain password may not turn up
        // inside a token entry or the user record either.
        const auto all = m_storage->values();
        for (const QString& value : all)
            QVERIFY(!value.contains(kDemoPassword));
    }

    // The first two rows are answered by the server and carry its code, 3003 or 3001. The empty
    // user name gives a ValidationFailure without a code. Each row has one wrong part: the unknown
    // user comes with a password that is valid for another account.
    void serverRefusals_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Failure>("expected");
        QTest::newRow("wrong password")
            << kDemo << QStringLiteral("wrong-pass") << AuthFailure(QStringLiteral("密码错误"), 3003);
        QTest::newRow("unknown user")
            << QStringLiteral("nobody99") << kDemoPassword << AuthFailure(QStringLiteral("用户不存在"), 3001);
        QTest::newRow("local check") << QString() << kDemoPassword
                                     << ValidationFailure(QStringLiteral("用户名和密码不能为空"));
    }
    // The whole Failure is compared, so a change to a message or to the mapping of a code breaks
    // the row it belongs to.
    void serverRefusals() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(Failure, expected);
        const auto result = QCoro::waitFor(m_repo->login(username, password, QStringLiteral("d"),
                                                         QStringLiteral("n"), QStringLiteral("pc")));
        QVERIFY(result.isFailure());
        QCOMPARE(*result.failure(), expected);
        // The outer value() unwraps the result of the read and the negation tests the optional
        // inside it: the read succeeds and finds no token.
        QVERIFY(!QCoro::waitFor(m_fx->tokens.getAccessToken()).value());
    }

    // Code 7001 is none of the codes the other tests expect a special failure for, so it must come
    // through as a ServerFailure with the server's own text. Because the text is compared exactly,
    // anything appended to it fails the test.
    void unknownCodeKeepsServerTextWithoutSuffix() {
        m_fx->server.injectFault(
            {QStringLiteral("POST"), kLogin, 1, false, 0, 7001, QStringLiteral("系统维护中")});
        const auto result = QCoro::waitFor(m_repo->login(kDemo, kDemoPassword, QStringLiteral("d"),
                                                         QStringLiteral("n"), QStringLiteral("pc")));
        QCOMPARE(*result.failure(), ServerFailure(QStringLiteral("系统维护中"), 7001));
    }

    // registerUser makes two requests, one to register and one to sign in, and its success means
    // that both worked. That is why a valid token is expected without a call to login.
    void signUpSignsInAtOnce() {
        const auto user =
            QCoro::waitFor(m_repo->registerUser(QStringLiteral("newuser01"), QStringLiteral("secret1")));
        QVERIFY(user.isSuccess());
        QCOMPARE(user.value().username, QStringLiteral("newuser01"));
        QVERIFY(QCoro::waitFor(m_fx->tokens.hasValidToken()));

        // The second attempt uses another password, so the refusal can only be about the name.
        // Code 3002 becomes a ValidationFailure, unlike the sign-in codes 3001 and 3003, which
        // become AuthFailure.
        const auto again =
            QCoro::waitFor(m_repo->registerUser(QStringLiteral("newuser01"), QStringLiteral("x1234567")));
        QCOMPARE(*again.failure(), ValidationFailure(QStringLiteral("用户已存在"), 3002));
    }

    // The fault is aimed at the sign-in path, so the registration goes through and the second
    // request is refused. The caller gets the sign-in's code, 9001, although the account now
    // exists.
    void signUpWhoseSignInFailsStoresNoTokens() {
        m_fx->server.failNextWithCode(kLogin, 9001);
        const auto result =
            QCoro::waitFor(m_repo->registerUser(QStringLiteral("newuser02"), QStringLiteral("secret2")));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure()->code(), std::optional<int>(9001));
        // The entire store must be empty, which rules out a leftover user record as well as
        // tokens.
        QVERIFY(m_storage->values().isEmpty());
        // One request shows that the registration did reach the server and was not repeated after
        // the failed sign-in.
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/register")),
                 1);
    }

    // Every place that logout has to deal with is filled first: the session and user record by
    // login, an SDK pair by the issuance service, the remembered credentials, and the older "user"
    // entry in the preferences.
    void signOutOfflineStillClearsEverything() {
        QVERIFY(QCoro::waitFor(m_repo->login(kDemo, kDemoPassword, QStringLiteral("d"), QStringLiteral("n"),
                                             QStringLiteral("pc")))
                    .isSuccess());
        SdkTokenIssuanceService issuance(*m_api, *m_sdkStore, m_clock);
        QVERIFY(QCoro::waitFor(issuance.getOrCreate(QStringLiteral("demo-assistant"), true)).isSuccess());
        QCoro::waitFor(m_repo->saveCredentials(Credentials{kDemo, kDemoPassword, true, true}));
        m_fx->preferences.setString(QStringLiteral("user"), QStringLiteral("{}"));

        // The logout request gets no answer, yet logout must report success and clear the local
        // data: signing out may not depend on the network.
        m_fx->server.dropNext(QStringLiteral("/api/v1/auth/logout"));
        QVERIFY(QCoro::waitFor(m_repo->logout()).isSuccess());
        // The keys are compared as a sorted list, in which "remember_me_expires" comes first
        // because '_' sorts before 'e'. Any session or SDK key left behind would make the list
        // longer.
        const QStringList left = m_storage->values().keys();
        // Remembered credentials are the sign-in screen's, not the session's.
        QCOMPARE(left, (QStringList{"remember_me_expires", "remembered_password", "remembered_username"}));
        QVERIFY(!m_fx->preferences.contains(QStringLiteral("user")));
    }

    // Without tokens the call fails with an AuthFailure that carries no code. With a session it
    // returns the record and also writes it to the store, where getStoredUser finds it later.
    void freshUserRecordNeedsAValidSession() {
        const auto none = QCoro::waitFor(m_repo->fetchCurrentUser());
        QCOMPARE(*none.failure(), AuthFailure(QStringLiteral("未登录或 Token 已过期")));

        QCoro::waitFor(m_fx->signIn(QStringLiteral("member01")));
        const auto member = QCoro::waitFor(m_repo->fetchCurrentUser());
        QVERIFY(member.isSuccess());
        QVERIFY(member.value().isMember);
        QVERIFY(member.value().memberExpireAt);
        QVERIFY(m_storage->values().contains(QStringLiteral("user_profile")));
    }

    // Older data keeps the user record under "user" in the preferences. getStoredUser falls back
    // to it and tries to move it to "user_profile" in the secure store; a failed move must not
    // keep the caller from getting the user.
    void legacyRecordMovesOrIsKept() {
        UserModel legacy;
        legacy.id = QStringLiteral("u-legacy");
        legacy.username = QStringLiteral("legacy01");
        m_fx->preferences.setString(QStringLiteral("user"), legacy.toStoredText());

        // The keyring refuses writes: three attempts are counted, later reads stop trying.
        m_storage->setFailing(true);
        // The counter reads 1, 2, 3, 3, 3 over the five reads. The user comes back each time, even
        // after the attempts are used up.
        for (int read = 1; read <= 5; ++read) {
            const auto user = QCoro::waitFor(m_repo->getStoredUser());
            QVERIFY(user.isSuccess());
            QCOMPARE(user.value()->username, QStringLiteral("legacy01"));
            QCOMPARE(m_fx->preferences.getInt(QStringLiteral("user_json_migration_attempts")).value_or(0),
                     qMin(read, 3));
        }

        // Once the counter is gone (a fresh install of the store), the move succeeds and cleans up.
        m_storage->setFailing(false);
        // A working store is not enough here: with the counter still at 3 the next read would not
        // try to move the record.
        m_fx->preferences.remove(QStringLiteral("user_json_migration_attempts"));
        const auto moved = QCoro::waitFor(m_repo->getStoredUser());
        QCOMPARE(moved.value()->id, QStringLiteral("u-legacy"));
        // The old entry and the counter may go only once the new copy is written; the comparison
        // below shows that the copy equals the original record.
        QVERIFY(!m_fx->preferences.contains(QStringLiteral("user")));
        QVERIFY(!m_fx->preferences.contains(QStringLiteral("user_json_migration_attempts")));
        QCOMPARE(UserModel::fromStoredText(m_storage->values().value(QStringLiteral("user_profile"))),
                 legacy);
    }

    // The text is not valid JSON. It must be reported as a Cache failure and not as a success
    // without a user, which would look like a signed-out client.
    void unreadableStoredRecordIsACacheFailure() {
        QCoro::waitFor(m_storage->write(QStringLiteral("user_profile"), QStringLiteral("{broken")));
        const auto user = QCoro::waitFor(m_repo->getStoredUser());
        QVERIFY(user.isFailure());
        QCOMPARE(user.failure()->kind(), FailureKind::Cache);
    }

    // Qt calls this before init, so it may use m_clock but none of the pointers. The expiry times
    // are taken from that clock because the service compares them with the same one. The rows
    // place the limit for reuse between 4 and 6 minutes of remaining life; an unreadable date
    // counts as expired, and force renews even a pair that has an hour left.
    void sdkTokensReuseOrRenew_data() {
        QTest::addColumn<QString>("storedExpiry");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("reused");
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC);
        QTest::newRow("6 minutes ahead") << now.addSecs(360).toString(Qt::ISODate) << false << true;
        QTest::newRow("4 minutes ahead") << now.addSecs(240).toString(Qt::ISODate) << false << false;
        QTest::newRow("not a date") << QStringLiteral("tomorrow") << false << false;
        QTest::newRow("forced") << now.addSecs(3600).toString(Qt::ISODate) << true << false;
    }
    void sdkTokensReuseOrRenew() {
        QFETCH(QString, storedExpiry);
        QFETCH(bool, force);
        QFETCH(bool, reused);
        QCoro::waitFor(m_fx->signIn());
        const SdkTokenData stored{QStringLiteral("demo-assistant"), QStringLiteral("old-access"),
                                  QStringLiteral("old-refresh"), storedExpiry};
        // The pair is saved through the store itself, so the service finds it the way it would
        // find one from an earlier run.
        QVERIFY(QCoro::waitFor(m_sdkStore->save(stored)).isSuccess());
        SdkTokenIssuanceService issuance(*m_api, *m_sdkStore, m_clock);
        const auto pair = QCoro::waitFor(issuance.getOrCreate(QStringLiteral("demo-assistant"), force));
        QVERIFY(pair.isSuccess());
        // Equality with the old pair tells reuse from renewal, and the request count confirms it:
        // 0 for reuse, 1 for a new pair.
        QCOMPARE(pair.value() == stored, reused);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kSdkToken), reused ? 0 : 1);
        // In both cases the store must hold exactly the pair that was returned, so a renewed pair
        // has to be saved before getOrCreate finishes.
        QCOMPARE(QCoro::waitFor(m_sdkStore->get(QStringLiteral("demo-assistant"))).value(),
                 std::optional(pair.value()));
    }

    // The expiry in the year 2000 forces a request, which the server answers with status 500. The
    // old pair must survive, so the service may replace it only after a new one has arrived.
    void failedIssuanceKeepsStoredPair() {
        QCoro::waitFor(m_fx->signIn());
        const SdkTokenData stored{QStringLiteral("demo-assistant"), QStringLiteral("old-access"),
                                  QStringLiteral("old-refresh"), QStringLiteral("2000-01-01T00:00:00Z")};
        QCoro::waitFor(m_sdkStore->save(stored));
        m_fx->server.failNextWithStatus(kSdkToken, 500);
        SdkTokenIssuanceService issuance(*m_api, *m_sdkStore, m_clock);
        QVERIFY(QCoro::waitFor(issuance.getOrCreate(QStringLiteral("demo-assistant"))).isFailure());
        QCOMPARE(QCoro::waitFor(m_sdkStore->get(QStringLiteral("demo-assistant"))).value(),
                 std::optional(stored));
    }

    // The session's "access_token" lies in the same storage, so clearAll has to pick out the SDK
    // keys and leave that one alone.
    void sdkTokenStoreReadsOnlyCompletePairs() {
        QCoro::waitFor(m_storage->write(QStringLiteral("access_token"), QStringLiteral("session")));
        QCoro::waitFor(m_sdkStore->save(
            {QStringLiteral("demo-assistant"), QStringLiteral("x"), QString(), QStringLiteral("t")}));
        // The pair was saved with an empty refresh token, and get answers with a success that
        // holds no pair. An empty id gives the same answer instead of a failure.
        QVERIFY(!QCoro::waitFor(m_sdkStore->get(QStringLiteral("demo-assistant"))).value());
        QVERIFY(!QCoro::waitFor(m_sdkStore->get(QString())).value());
        QCoro::waitFor(m_sdkStore->save(
            {QStringLiteral("a2"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("t")}));
        QVERIFY(QCoro::waitFor(m_sdkStore->clearAll()).isSuccess());
        QCOMPARE(m_storage->values().keys(), QStringList{QStringLiteral("access_token")});
    }

    // With neither e-mail nor phone the repository refuses by itself, and the request count of 0
    // shows that the server was not asked.
    void passwordResetByEmail() {
        const QString email = QStringLiteral("demo2026@example.com");
        QCOMPARE(*QCoro::waitFor(m_repo->sendResetCode(QString(), QString(), QString(), QString())).failure(),
                 ValidationFailure(QStringLiteral("请提供邮箱或手机号")));
        QCOMPARE(
            m_fx->server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/send-reset-code")),
            0);

        // The e-mail form has no captcha: an empty captcha code and no phone key go out.
        QVERIFY(QCoro::waitFor(m_repo->sendResetCode(QString(), QString(), email, QString())).isSuccess());
        const QString code = m_fx->server.lastCode(email);
        QCOMPARE(code.size(), 6);
        // The wrong code is 000000 unless that happens to be the real one, in which case 111111 is
        // sent. The real code is used right after, so one wrong attempt must not use it up.
        QVERIFY(
            QCoro::waitFor(m_repo->resetPassword(QStringLiteral("000000") == code ? QStringLiteral("111111")
                                                                                  : QStringLiteral("000000"),
                                                 email, QStringLiteral("newpass1"), QString()))
                .isFailure());
        QVERIFY(QCoro::waitFor(m_repo->resetPassword(code, email, QStringLiteral("newpass1"), QString()))
                    .isSuccess());
        // The new password is stored as its MD5 digest: signing in with it works.
        QVERIFY(QCoro::waitFor(m_repo->login(kDemo, QStringLiteral("newpass1"), QStringLiteral("d"),
                                             QStringLiteral("n"), QStringLiteral("pc")))
                    .isSuccess());
    }

    // Two rounds cover both forms of the picture, and the service must hand out bare Base64 for
    // each. The prefix needs its own check because fromBase64 skips invalid characters by default
    // and would still return bytes for a data URL.
    void captchaFromServer() {
        CaptchaApiService captcha(*m_fx->client);
        // The server alternates between a bare Base64 picture and one behind a data-URL prefix.
        for (int i = 0; i < 2; ++i) {
            const auto result = QCoro::waitFor(captcha.getCaptcha());
            QVERIFY(result.isSuccess());
            QVERIFY(!result.value().captchaId.isEmpty());
            QVERIFY(!result.value().image.startsWith(QStringLiteral("data:")));
            QVERIFY(!QByteArray::fromBase64(result.value().image.toLatin1()).isEmpty());
        }
        m_fx->server.failNextWithCode(QStringLiteral("/api/v1/captcha"), 9001);
        QCOMPARE(QCoro::waitFor(captcha.getCaptcha()).failure()->kind(), FailureKind::Server);
    }

private:
    // Built with the test object and not in init, because sdkTokensReuseOrRenew_data reads it
    // before init runs.
    ManualClock m_clock{QDateTime::currentMSecsSinceEpoch()};
    // Declared in the order of construction, so implicit destruction would also run from the
    // repository back to the store.
    std::unique_ptr<MemorySecureDataService> m_storage;
    std::unique_ptr<test::ServerFixture> m_fx;
    std::unique_ptr<AuthApiService> m_api;
    std::unique_ptr<MembershipApiService> m_membership;
    std::unique_ptr<SdkTokenStore> m_sdkStore;
    std::unique_ptr<AuthRepositoryImpl> m_repo;
};

// The guiless main provides the event loop that network and coroutines need without a display. The
// .moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AuthRepository)
#include "tst_auth_repository.moc"
