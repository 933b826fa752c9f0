/*
 * Checks how remembered sign-in data is saved, expires and is forgotten, with preferences in a
 * temporary file, secure storage in memory and a clock moved by hand. init() replaces the first
 * two and resets the clock before each test, and each test then builds its own CredentialManager
 * over them. QCoro::waitFor turns the asynchronous calls into blocking ones, so the steps run
 * strictly in order.
 */
#include "net/CredentialManager.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestCredentialManager : public QObject {
    Q_OBJECT
private:
    // Shared by all tests of the run; m_run gives each its own file inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<MemorySecureDataService> m_storagePtr;
    ManualClock m_clock{1'700'000'000'000};
    int m_run = 0;

private slots:
    void init() {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_run)));
        m_storagePtr = std::make_unique<MemorySecureDataService>();
        // The clock object outlives a single test, so the eight days added by
        // rememberedForSevenDays() have to be undone here.
        m_clock.setNowMs(1'700'000'000'000);
    }

    void rememberedForSevenDays() {
        CredentialManager credentials(*m_storagePtr, *m_prefs, m_clock);
        QVERIFY(QCoro::waitFor(credentials.saveCredentials("alice", "pa ss", true, true)).isSuccess());
        QVERIFY(credentials.isRememberMeEnabled());
        QVERIFY(credentials.isAutoLoginEnabled());
        QCOMPARE(*QCoro::waitFor(credentials.getSavedUsername()).value(), QStringLiteral("alice"));
        QCOMPARE(*QCoro::waitFor(credentials.getSavedPassword()).value(), QStringLiteral("pa ss"));
        // The password lives only in encrypted storage, never in the plain preferences.
        for (const QString& key : m_prefs->keys())
            QVERIFY(!m_prefs->getString(key).value_or(QString()).contains("pa ss"));
        QVERIFY(QCoro::waitFor(credentials.areCredentialsValid()));

        // Six days after saving is inside the limit; two more make eight, which is past seven.
        m_clock.advanceMs(6LL * 24 * 3600 * 1000);
        QVERIFY(QCoro::waitFor(credentials.areCredentialsValid()));
        m_clock.advanceMs(2LL * 24 * 3600 * 1000);
        QVERIFY(!QCoro::waitFor(credentials.areCredentialsValid()));
        // Expired credentials are no longer offered but not deleted either.
        QVERIFY(QCoro::waitFor(credentials.getSavedUsername()).value().has_value());
    }

    void notRememberingForgetsEverything() {
        CredentialManager credentials(*m_storagePtr, *m_prefs, m_clock);
        QCoro::waitFor(credentials.saveCredentials("alice", "pw", true, true));
        // The old keys are planted after the first save, so their absence at the end is the work
        // of the second save.
        m_prefs->setString("cred_username", "legacy");
        m_prefs->setString("cred_password", "legacy-pw");
        m_prefs->setString("cred_expires_at", "2020-01-01T00:00:00");

        // Auto-login is requested here without remember-me and must still end up off. This save
        // also has to remove what the first one stored for alice.
        QVERIFY(QCoro::waitFor(credentials.saveCredentials("bob", "pw2", false, true)).isSuccess());
        QVERIFY(!credentials.isRememberMeEnabled());
        QVERIFY(!credentials.isAutoLoginEnabled());
        // The flags must be gone from the preferences, not merely stored as false.
        QVERIFY(!m_prefs->contains("cred_remember_me"));
        QVERIFY(!m_prefs->contains("cred_auto_login"));
        for (const char* legacy : {"cred_username", "cred_password", "cred_expires_at"})
            QVERIFY(!m_prefs->contains(legacy));
        // Holds for both users: alice's entries are erased and bob's are not written.
        QVERIFY(m_storagePtr->values().isEmpty());
        QVERIFY(!QCoro::waitFor(credentials.areCredentialsValid()));
    }

    void clearAutoLoginKeepsTheRest() {
        CredentialManager credentials(*m_storagePtr, *m_prefs, m_clock);
        QCoro::waitFor(credentials.saveCredentials("alice", "pw", true, true));
        QVERIFY(QCoro::waitFor(credentials.clearAutoLogin()).isSuccess());
        QVERIFY(!credentials.isAutoLoginEnabled());
        QVERIFY(credentials.isRememberMeEnabled());
        // Turning auto-login off must leave the password and its expiry in place, so the sign-in
        // form can still be filled.
        QCOMPARE(*QCoro::waitFor(credentials.getSavedPassword()).value(), QStringLiteral("pw"));
        QVERIFY(QCoro::waitFor(credentials.areCredentialsValid()));
    }

    void garbledOrUnreadableExpiryIsInvalid() {
        CredentialManager credentials(*m_storagePtr, *m_prefs, m_clock);
        // "soon" is no date: an expiry that cannot be parsed counts as expired, not as unlimited.
        QCoro::waitFor(m_storagePtr->write("remember_me_expires", "soon"));
        QVERIFY(!QCoro::waitFor(credentials.areCredentialsValid()));
        // Saves a proper expiry over the garbled one, so the next refusal comes from the storage
        // failure.
        QCoro::waitFor(credentials.saveCredentials("alice", "pw", true, false));
        m_storagePtr->setFailing(true);
        QVERIFY(!QCoro::waitFor(credentials.areCredentialsValid()));
        // Checking validity hides a storage error behind false, whereas saving must report it as a
        // failure.
        QVERIFY(QCoro::waitFor(credentials.saveCredentials("alice", "pw", true, false)).isFailure());
        m_storagePtr->setFailing(false);
    }
};

QTEST_GUILESS_MAIN(TestCredentialManager)
#include "tst_credentialmanager.moc"
