/*
 * One slot drives the sign-in stack from end to end over a single keyring object, which the server
 * fixture, the SDK token store and the repository share. It logs in, obtains an SDK token pair,
 * gathers the secrets through the storage layers and then searches the preferences file on disk
 * for them. The order counts: the secrets must exist and the file must be flushed before it is
 * read, and sign-out comes last because it empties what the earlier checks look at.
 */
#include "ServerFixture.h"
#include "accounts/Auth.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/SdkTokenIssuanceService.h"
#include "platform/KeychainSecureDataService.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QUuid>
#include <QtTest>

using namespace tarnwick;

// Signs in end to end with the real keyring behind the secure storage and checks that no secret of the
// session reached the plain preferences file. Run inside a D-Bus session with an unlocked keyring.
class tst_SecretsKeyring : public QObject {
    Q_OBJECT

private slots:
    void secretsLiveOnlyInTheKeyring() {
        // The random suffix gives the run a name of its own, so that leftovers of another run
        // cannot disturb the final check for an empty keyring.
        KeychainSecureDataService keyring(QStringLiteral("tarnwick-test-") +
                                          QUuid::createUuid().toString(QUuid::Id128));
        // A write that fails here reports an unreachable keyring by its own message, before the
        // sign-in can fail for the same reason less clearly.
        const auto probe = QCoro::waitFor(keyring.write(QStringLiteral("probe"), QStringLiteral("1")));
        QVERIFY2(probe.isSuccess(),
                 qPrintable(QStringLiteral("no keyring reachable: %1")
                                .arg(probe.failure() ? probe.failure()->message() : QString())));
        QCoro::waitFor(keyring.remove(QStringLiteral("probe")));

        test::ServerFixture fx(&keyring);
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        AuthApiService api(*fx.client);
        MembershipApiService membership(*fx.client);
        SdkTokenStore sdkStore(keyring);
        AuthRepositoryImpl repo(api, membership, fx.preferences, sdkStore, keyring, fx.tokens);
        Auth auth(repo, fx.bus, fx.client.get());

        const QString password = QStringLiteral("xingsuo123");
        QVERIFY(
            QCoro::waitFor(auth.login(QStringLiteral("demo2026"), password, true, QStringLiteral("device-1"),
                                      QStringLiteral("Windows电脑"), QStringLiteral("pc"), true)));
        SdkTokenIssuanceService issuance(api, sdkStore);
        const auto sdk = QCoro::waitFor(issuance.getOrCreate(QStringLiteral("demo-assistant"), true));
        QVERIFY(sdk.isSuccess());
        // The profile may arrive after login() has returned. Without this wait the later search
        // for the email address could pass simply because no address was known yet.
        QTRY_VERIFY(auth.state().user && auth.state().user->email);

        const QStringList secrets = {
            *QCoro::waitFor(fx.tokens.getAccessToken()).value(),
            *QCoro::waitFor(fx.tokens.getRefreshToken()).value(),
            *QCoro::waitFor(keyring.read(QStringLiteral("remembered_password"))).value(),
            sdk.value().accessToken,
            sdk.value().refreshToken,
        };
        QCOMPARE(secrets[2], password);
        // The file is read through a separate QFile, so pending changes have to be on disk first.
        fx.preferences.sync();
        QFile ini(fx.preferences.filePath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ini.readAll());
        // Shows that the sign-in really wrote to this file; an empty file would pass the searches
        // below without proving anything.
        QVERIFY(text.contains(QStringLiteral("cred_remember_me")));
        for (const QString& secret : secrets) {
            // contains() is true for an empty string, so a missing secret is caught here instead
            // of being reported as a leak.
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!text.contains(secret),
                     qPrintable(QStringLiteral("secret found in %1").arg(ini.fileName())));
        }
        QVERIFY(!text.contains(QStringLiteral("demo2026@example.com")));

        QCoro::waitFor(auth.logout());
        QCoro::waitFor(repo.credentialManager().clearCredentials());
        const auto left = QCoro::waitFor(keyring.readAll());
        QVERIFY(left.isSuccess());
        QVERIFY2(left.value().isEmpty(), qPrintable(left.value().keys().join(QLatin1Char(','))));
    }
};

QTEST_GUILESS_MAIN(tst_SecretsKeyring)
#include "tst_secrets_keyring.moc"
