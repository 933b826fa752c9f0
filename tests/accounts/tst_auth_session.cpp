/*
 * Drives Auth, the object that holds the signed-in state, through sign-in, sign-out, token expiry
 * and automatic sign-in, using the real repository and client against a test server. Auth passes
 * requests to the repository, publishes each new AuthState through its changed signal, tells the
 * session listeners about the user, and listens on the event bus for expired tokens. Each test
 * creates its own Auth on top of the members built by init, so it is gone before cleanup destroys
 * them. Whatever a stored session should contain must be written before Auth is constructed, since
 * it starts loading the stored user by itself.
 */
#include "ServerFixture.h"
#include "accounts/Auth.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/Bind.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/UserApiService.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using namespace tarnwick;

namespace {
const QString kDemo = QStringLiteral("demo2026");
const QString kDemoPassword = QStringLiteral("xingsuo123");
const QString kLogin = QStringLiteral("/api/v1/auth/login");

// Records what the session tells the user-specific parts of the client.
class RecordingListeners final : public SessionListeners {
public:
    // A missing user is recorded as "-", so signing out shows up as "user:-".
    void setCurrentUser(const std::optional<QString>& userName) override {
        calls << QStringLiteral("user:%1").arg(userName.value_or(QStringLiteral("-")));
    }
    void invalidateUserLists() override { calls << QStringLiteral("invalidate"); }
    void resetUserLists() override { calls << QStringLiteral("reset"); }
    void stopRunningScript() override { calls << QStringLiteral("stopScript"); }
    // One list for all callbacks, so a test can check their order as well as their presence.
    QStringList calls;
};
} // namespace

class tst_AuthSession : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_storage = std::make_unique<MemorySecureDataService>();
        m_fx = std::make_unique<test::ServerFixture>(m_storage.get());
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        m_api = std::make_unique<AuthApiService>(*m_fx->client);
        m_membership = std::make_unique<MembershipApiService>(*m_fx->client);
        m_sdkStore = std::make_unique<SdkTokenStore>(*m_storage);
        m_repo = std::make_unique<AuthRepositoryImpl>(*m_api, *m_membership, m_fx->preferences, *m_sdkStore,
                                                      *m_storage, m_fx->tokens, m_clock);
        // The listeners are a plain member that outlives a single test, so the calls of the
        // previous one are dropped here.
        m_listeners = RecordingListeners();
    }

    // The client is closed first, while everything built on it still exists; the rest is destroyed
    // in reverse order of construction.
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

    // Both flags are true, so the sign-in also stores the credentials and switches automatic
    // sign-in on. Signing out must then undo the session without forgetting what the sign-in
    // screen fills in.
    void signInThenSignOutOffline() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get(), &m_listeners);
        QVERIFY(QCoro::waitFor(auth.login(kDemo, kDemoPassword, true, QStringLiteral("dev"),
                                          QStringLiteral("Windows电脑"), QStringLiteral("pc"), true)));
        QCOMPARE(auth.state().status, AuthStatus::Authenticated);
        QCOMPARE(auth.state().user->username, kDemo);
        QVERIFY(m_fx->client->isTokenRefreshTimerActive());
        // Only the first two calls are pinned: the user is set before the lists are invalidated.
        // Work that follows the sign-in may add more calls later.
        QCOMPARE(m_listeners.calls.mid(0, 2), (QStringList{"user:demo2026", "invalidate"}));
        QVERIFY(m_repo->credentialManager().isAutoLoginEnabled());

        m_listeners.calls.clear();
        m_fx->server.dropNext(QStringLiteral("/api/v1/auth/logout"));
        QCoro::waitFor(auth.logout());
        // Comparing with a default AuthState covers the user, the status and the error message in
        // one step, even though the logout request got no answer.
        QCOMPARE(auth.state(), AuthState{});
        QVERIFY(!m_fx->client->isTokenRefreshTimerActive());
        // The order matters: the script stops while its user is still set, then the lists are
        // reset, and the user is cleared last.
        QCOMPARE(m_listeners.calls, (QStringList{"stopScript", "reset", "user:-"}));
        // Without this, the next start would sign the user straight in again. Remember-me stays
        // on, so the form can still be filled.
        QVERIFY(!m_repo->credentialManager().isAutoLoginEnabled());
        QVERIFY(m_repo->credentialManager().isRememberMeEnabled());
        QVERIFY(!QCoro::waitFor(m_fx->tokens.getAccessToken()).value());
    }

    // A failed attempt ends as Guest but keeps the user of the earlier sign-in in the state, so
    // code that shows the user must not take its presence as proof of a session.
    void failedSignInKeepsTheShownUser() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());
        QVERIFY(QCoro::waitFor(auth.login(kDemo, kDemoPassword, false, QStringLiteral("d"),
                                          QStringLiteral("n"), QStringLiteral("pc"), false)));
        const UserModel shown = *auth.state().user;
        // The spy starts after the first sign-in. QCoro tasks begin running when they are called,
        // so Loading is set before the event loop can deliver anything else, and it is the first
        // change recorded.
        QSignalSpy changes(&auth, &Auth::changed);
        QVERIFY(!QCoro::waitFor(auth.login(kDemo, QStringLiteral("bad-password"), false, QStringLiteral("d"),
                                           QStringLiteral("n"), QStringLiteral("pc"), false)));
        QCOMPARE(changes.first().first().value<AuthState>().status, AuthStatus::Loading);
        QCOMPARE(auth.state().status, AuthStatus::Guest);
        QCOMPARE(auth.state().user, std::optional(shown));
        QCOMPARE(auth.state().errorMessage, std::optional(QStringLiteral("密码错误")));
        // clearError removes the message alone; the user must stay as it was.
        auth.clearError();
        QVERIFY(!auth.state().errorMessage);
        QCOMPARE(auth.state().user, std::optional(shown));
    }

    // The access token expired in 2000 and the server does not know the refresh token, so the
    // first refresh has to fail. Both the record and the tokens are stored before Auth exists.
    void storedUserWithDeadTokensIsSignedOutAfterTheRefreshFails() {
        UserModel stored;
        stored.id = QStringLiteral("u-demo2026");
        stored.username = kDemo;
        QCoro::waitFor(m_storage->write(QStringLiteral("user_profile"), stored.toStoredText()));
        QCoro::waitFor(m_fx->tokens.saveTokens(QStringLiteral("stale-access"),
                                               QStringLiteral("2000-01-01T00:00:00Z"),
                                               QStringLiteral("stale-refresh")));

        // Authenticated at once from the stored record, without asking the server…
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get(), &m_listeners);
        QTRY_COMPARE(auth.state().status, AuthStatus::Authenticated);
        QCOMPARE(auth.state().user, std::optional(stored));
        // …then the immediate refresh check fails for good and the session ends.
        QTRY_COMPARE_WITH_TIMEOUT(auth.state(), AuthState{}, 10000);
        // The listeners hear of this ending too: the last call clears the user, as it does after a
        // sign-out.
        QCOMPARE(m_listeners.calls.last(), QStringLiteral("user:-"));
        QVERIFY(!m_fx->client->isTokenRefreshTimerActive());
        // The stored record stays (unlike a sign-out); the tokens were cleared by the client.
        QVERIFY(m_storage->values().contains(QStringLiteral("user_profile")));
        QVERIFY(!m_storage->values().contains(QStringLiteral("access_token")));
    }

    // Covers the event in three states: before any sign-in, during one, and after it. Only the
    // last may end the session, or a late event from an old session could break a sign-in that is
    // under way.
    void tokenExpiryIsIgnoredUnlessAuthenticated() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());
        QSignalSpy changes(&auth, &Auth::changed);
        m_fx->bus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
        QCOMPARE(changes.size(), 0);

        // The 300 ms delay keeps the sign-in unanswered while the event is sent.
        m_fx->server.delayNext(kLogin, 300);
        // The task is kept and not awaited. It runs up to its first wait inside this call, which
        // is why Loading is visible on the next line.
        auto pending = auth.login(kDemo, kDemoPassword, false, QStringLiteral("d"), QStringLiteral("n"),
                                  QStringLiteral("pc"), false);
        QCOMPARE(auth.state().status, AuthStatus::Loading);
        m_fx->bus.emitEvent(TokenExpiredEvent(QStringLiteral("no_refresh_token")));
        QCOMPARE(auth.state().status, AuthStatus::Loading);
        // A QCoro task can be moved but not copied, hence the std::move.
        QVERIFY(QCoro::waitFor(std::move(pending)));
        QCOMPARE(auth.state().status, AuthStatus::Authenticated);

        // The state is compared without running the event loop, so the bus must deliver the event,
        // and Auth must handle it, within emitEvent.
        m_fx->bus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
        QCOMPARE(auth.state(), AuthState{});
    }

    // Counted from the first save, the clock stands at day 8, then day 6, then day 12. Day 8 is
    // past the seven days and no request is sent; day 6 is inside them.
    void automaticSignInUsesRememberedCredentialsForSevenDays() {
        QVERIFY(QCoro::waitFor(m_repo->saveCredentials(Credentials{kDemo, kDemoPassword, true, true}))
                    .isSuccess());
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());

        m_clock.advanceMs(8LL * 24 * 3600 * 1000);
        QVERIFY(
            !QCoro::waitFor(auth.autoLogin(QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("pc"))));
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("POST"), kLogin), 0);

        // Moving back to day 6 works only if the refused attempt on day 8 left the stored
        // credentials in place.
        m_clock.advanceMs(-2LL * 24 * 3600 * 1000);
        QVERIFY(
            QCoro::waitFor(auth.autoLogin(QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("pc"))));
        QCOMPARE(auth.state().status, AuthStatus::Authenticated);
        // A successful automatic sign-in renews the seven days.
        m_clock.advanceMs(6LL * 24 * 3600 * 1000);
        // Day 12 is past the first deadline but only 6 days after the automatic sign-in, so the
        // credentials are found only if that sign-in saved a new deadline.
        QVERIFY(QCoro::waitFor(m_repo->getSavedCredentials()));
    }

    // The two-letter name is refused with a message about the minimum of 6 characters. The
    // following sign-up succeeds and opens a session, but it leaves no saved credentials, so
    // automatic sign-in has nothing to use.
    void signUpRemembersNothing() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());
        QVERIFY(!QCoro::waitFor(auth.registerUser(QStringLiteral("ab"), QStringLiteral("secret1"))));
        QCOMPARE(auth.state().errorMessage, std::optional(QStringLiteral("用户名至少需要6个字符")));
        QVERIFY(QCoro::waitFor(auth.registerUser(QStringLiteral("fresh2026"), QStringLiteral("secret1"))));
        QCOMPARE(auth.state().status, AuthStatus::Authenticated);
        QCOMPARE(auth.state().user->username, QStringLiteral("fresh2026"));
        QVERIFY(!QCoro::waitFor(m_repo->getSavedCredentials()));
    }

    // The membership and its end come with the fresh record, so this checks that Auth replaces its
    // user with the fetched one.
    void refreshUserInfoReplacesTheUser() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());
        QVERIFY(QCoro::waitFor(auth.login(QStringLiteral("member01"), QStringLiteral("member123"), false,
                                          QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("pc"),
                                          false)));
        QCoro::waitFor(auth.refreshUserInfo());
        QVERIFY(auth.state().user->isMember);
        QVERIFY(auth.state().user->memberExpireAt);
        QCOMPARE(auth.state().user->email, std::optional(QStringLiteral("member01@example.com")));
    }

    // Two refreshes may answer out of order; the record made before the phone was bound must not
    // replace the one made after.
    void anOlderUserRecordArrivingLateIsDropped() {
        Auth auth(*m_repo, m_fx->bus, m_fx->client.get());
        QVERIFY(QCoro::waitFor(auth.login(kDemo, kDemoPassword, false, QStringLiteral("d"),
                                          QStringLiteral("n"), QStringLiteral("pc"), false)));
        const QString me = QStringLiteral("/api/v1/auth/me");
        // The sign-in fetches the record once by itself; the delay is for the refresh below.
        QTRY_COMPARE(m_fx->server.requestCount(QStringLiteral("GET"), me), 1);
        // The reply is held for 1500 ms, long enough for the binding and a second refresh to
        // finish before it arrives.
        m_fx->server.delayNext(me, 1500);
        QSignalSpy handled(&m_fx->server, &devserver::DevServer::requestHandled);
        QCoro::Task<> stale = auth.refreshUserInfo();
        // The binding may start only after the server has handled the delayed request; otherwise
        // the late record could already contain the phone and the test would prove nothing.
        // Argument 1 of the signal is compared with the request path.
        QTRY_VERIFY(std::any_of(handled.cbegin(), handled.cend(),
                                [&](const QList<QVariant>& call) { return call.at(1).toString() == me; }));

        CaptchaApiService captchaApi(*m_fx->client);
        UserApiService userApi(*m_fx->client);
        Bind bind(captchaApi, userApi);
        QVERIFY(QCoro::waitFor(bind.getCaptcha()).isSuccess());
        const QString phone = QStringLiteral("+8613912345678");
        // The picture cannot be read by a test, so the expected text is taken from the server by
        // captcha id.
        const QString answer = m_fx->server.captchaAnswer(*bind.state().captchaId);
        QVERIFY(QCoro::waitFor(bind.sendPhoneCode(answer, *bind.state().captchaId, phone)).isSuccess());
        QVERIFY(QCoro::waitFor(bind.bindPhone(m_fx->server.lastCode(phone), phone)).isSuccess());

        // The number is bound with its +86 prefix but appears in the user record without it.
        const std::optional<QString> bound = QStringLiteral("13912345678");
        QCoro::waitFor(auth.refreshUserInfo());
        QCOMPARE(auth.state().user->phone, bound);
        // The older request ends here, after the newer one. Its record has no phone, so the number
        // disappears if Auth simply takes whichever answer comes last.
        QCoro::waitFor(std::move(stale));
        QCOMPARE(auth.state().user->phone, bound);
    }

private:
    // Not rebuilt by init: the days that a test adds stay for the tests that run after it, so
    // expiry checks have to be relative to the current value.
    ManualClock m_clock{QDateTime::currentMSecsSinceEpoch()};
    RecordingListeners m_listeners;
    std::unique_ptr<MemorySecureDataService> m_storage;
    std::unique_ptr<test::ServerFixture> m_fx;
    std::unique_ptr<AuthApiService> m_api;
    std::unique_ptr<MembershipApiService> m_membership;
    std::unique_ptr<SdkTokenStore> m_sdkStore;
    std::unique_ptr<AuthRepositoryImpl> m_repo;
};

// No display is needed; the core application still supplies the event loop that the QTRY macros
// and waitFor depend on.
QTEST_GUILESS_MAIN(tst_AuthSession)
#include "tst_auth_session.moc"
