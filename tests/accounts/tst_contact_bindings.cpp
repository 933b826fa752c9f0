/*
 * Checks how contacts are masked and validated, how the code countdown behaves, and how binding a
 * phone and resetting a password run from captcha to final request. The formatting and countdown
 * tests work on local values alone, while the others go through the real services to a test server
 * that reveals its captcha answers and sent codes. Both flows have a fixed order: a captcha where
 * the phone is used, then the code, then the request that uses the code. init and cleanup rebuild
 * the server and services around every test and row, so changed passwords and bound phones do not
 * carry over.
 */
#include "ServerFixture.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/Bind.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/ContactFormat.h"
#include "accounts/PasswordResetFlow.h"
#include "accounts/SdkTokenStore.h"
#include "accounts/UserApiService.h"
#include "accounts/VerificationCodeMixin.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using namespace tarnwick;

class tst_ContactBindings : public QObject {
    Q_OBJECT

private slots:
    // The fixture brings its own storage here, and the repository is built without a clock
    // argument because no test in this class moves the time.
    void init() {
        m_fx = std::make_unique<test::ServerFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        m_authApi = std::make_unique<AuthApiService>(*m_fx->client);
        m_membership = std::make_unique<MembershipApiService>(*m_fx->client);
        m_captchaApi = std::make_unique<CaptchaApiService>(*m_fx->client);
        m_userApi = std::make_unique<UserApiService>(*m_fx->client);
        m_sdkStore = std::make_unique<SdkTokenStore>(m_fx->storage);
        m_repo = std::make_unique<AuthRepositoryImpl>(*m_authApi, *m_membership, m_fx->preferences,
                                                      *m_sdkStore, m_fx->storage, m_fx->tokens);
    }

    // Closing the client comes before the services are destroyed, and the fixture goes last
    // because its storage, preferences and tokens were handed to the repository.
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        m_repo.reset();
        m_sdkStore.reset();
        m_userApi.reset();
        m_captchaApi.reset();
        m_membership.reset();
        m_authApi.reset();
        m_fx.reset();
    }

    // The type travels as an int, so the table needs no metatype for the enum; the test casts it
    // back.
    void maskedTargets_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("masked");
        const int phone = int(VerificationType::phone);
        const int email = int(VerificationType::email);
        // An address keeps two letters of its local part, so "alice" becomes "al***". With only
        // two letters there is nothing to hide and the address stays whole.
        QTest::newRow("e-mail") << email << QStringLiteral("alice@example.com")
                                << QStringLiteral("al***@example.com");
        QTest::newRow("short local part")
            << email << QStringLiteral("al@example.com") << QStringLiteral("al@example.com");
        // Eleven digits keep the first three and the last four: 138, four stars, 5678. A
        // seven-digit number would have no digits left between these parts, and it is returned
        // unchanged.
        QTest::newRow("phone") << phone << QStringLiteral("13812345678") << QStringLiteral("138****5678");
        QTest::newRow("short number") << phone << QStringLiteral("1381234") << QStringLiteral("1381234");
    }
    void maskedTargets() {
        QFETCH(int, type);
        QFETCH(QString, target);
        QFETCH(QString, masked);
        QCOMPARE(ContactFormat::maskTarget(VerificationType(type), target), masked);
    }

    // Bound contacts follow other rules than maskTarget: a two-letter local part gets stars as
    // well, and a six-letter one keeps three letters instead of two.
    void boundContacts_data() {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown"); // empty: shown as "绑定"
        QTest::newRow("+86 number") << true << QStringLiteral("+8613812345678")
                                    << QStringLiteral("138****5678");
        QTest::newRow("plain number")
            << true << QStringLiteral("13812345678") << QStringLiteral("138****5678");
        // Ten digits follow the +86 here, not eleven, so there is no masked form.
        QTest::newRow("other length") << true << QStringLiteral("+861381234567") << QString();
        QTest::newRow("two-letter address")
            << false << QStringLiteral("ab@x.cn") << QStringLiteral("ab***@x.cn");
        QTest::newRow("six-letter address")
            << false << QStringLiteral("abcdef@x.cn") << QStringLiteral("abc***@x.cn");
        QTest::newRow("not an address") << false << QStringLiteral("a@b@c") << QString();
    }
    void boundContacts() {
        QFETCH(bool, phone);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        const auto masked =
            phone ? ContactFormat::maskBoundPhone(value) : ContactFormat::maskBoundEmail(value);
        // The functions return an empty optional when they cannot mask a value; value_or turns it
        // into the empty text that the table uses for this case.
        QCOMPARE(masked.value_or(QString()), shown);
    }

    // displayBoundPhone always has something to show. When the usual mask does not fit, it drops
    // the separators and shows at most the last four digits behind four stars, so the rest of the
    // number is never revealed.
    void numbersThatCannotBeMaskedShowOnlyTheirEnd_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("another country") << QStringLiteral("+442071234567") << QStringLiteral("****4567");
        // The digits are 14155550132, so the end shown is 0132; the dash and the brackets do not
        // count.
        QTest::newRow("with separators") << QStringLiteral("+1 (415) 555-0132") << QStringLiteral("****0132");
        QTest::newRow("twelve digits") << QStringLiteral("+861381234567") << QStringLiteral("****4567");
        // Four of five digits would give away nearly the whole number. Half of five, rounded down,
        // leaves two: 45.
        QTest::newRow("short number: half shows") << QStringLiteral("12345") << QStringLiteral("****45");
        QTest::newRow("no digits") << QStringLiteral("unknown") << QStringLiteral("****");
        QTest::newRow("usual number masks the usual way")
            << QStringLiteral("+8613812345678") << QStringLiteral("138****5678");
    }
    void numbersThatCannotBeMaskedShowOnlyTheirEnd() {
        QFETCH(QString, number);
        QFETCH(QString, shown);
        QCOMPARE(ContactFormat::displayBoundPhone(number), shown);
    }

    // The refused values each break one rule: 12 is not an accepted start, the next number has ten
    // digits instead of eleven, one address contains a space, and the last has no dot in its
    // domain.
    void targetValidity() {
        QVERIFY(ContactFormat::isValidPhone(QStringLiteral("13912345678")));
        QVERIFY(!ContactFormat::isValidPhone(QStringLiteral("12912345678")));
        QVERIFY(!ContactFormat::isValidPhone(QStringLiteral("1391234567")));
        QVERIFY(ContactFormat::isValidEmail(QStringLiteral("a@b.cn")));
        QVERIFY(!ContactFormat::isValidEmail(QStringLiteral("a b@c.cn")));
        QVERIFY(!ContactFormat::isValidEmail(QStringLiteral("a@bcn")));
    }

    // The timings give five steps of 10 ms, so a full countdown takes about 50 ms instead of the
    // length a user would see.
    void countdownRunsDownAndCancels() {
        VerificationCodeMixin mixin(VerificationTimings{5, std::chrono::milliseconds(10)});
        QList<int> seen;
        connect(&mixin, &VerificationCodeMixin::changed, &mixin, [&] { seen << mixin.countdownSeconds(); });
        mixin.startCountdown();
        // startCountdown sets the value before it returns, without waiting for the first tick.
        QCOMPARE(mixin.countdownSeconds(), 5);
        QTRY_COMPARE(mixin.countdownSeconds(), 0);
        // Six values for five steps: one change reports the start at 5 and one follows for each
        // tick, down to 0.
        QCOMPARE(seen, (QList<int>{5, 4, 3, 2, 1, 0}));
        mixin.startCountdown();
        mixin.cancelCountdown();
        // Cancelling sets the value to 0 at once, so a button that waits for 0 becomes usable
        // again.
        QCOMPARE(mixin.countdownSeconds(), 0);
        // A second countdown on the same timings shows when the cancelled one would have ticked.
        seen.clear();
        // It starts after the cancelled countdown and runs to its end, so by then a timer that was
        // still alive would have added ticks to seen.
        VerificationCodeMixin reference(VerificationTimings{5, std::chrono::milliseconds(10)});
        reference.startCountdown();
        QTRY_COMPARE(reference.countdownSeconds(), 0);
        QCOMPARE(mixin.countdownSeconds(), 0);
        QVERIFY(seen.isEmpty());
    }

    // The account record says "not a member" while the membership service reports an active membership:
    // the fresh user record carries the membership and its end.
    void membershipIsCompletedFromTheMembershipService() {
        // 40 days of 86400 seconds is 3456000 seconds ahead, well inside an active membership.
        const qint64 endSeconds = QDateTime::currentSecsSinceEpoch() + 40 * 86400;
        QVERIFY(m_fx->server.setStaleMemberRecord(QStringLiteral("demo2026"), endSeconds));
        QCoro::waitFor(m_fx->signIn());
        const auto record = QCoro::waitFor(m_authApi->getCurrentUser());
        QVERIFY(record.isSuccess());
        // The plain API record is checked first to show that the two sources really disagree;
        // otherwise the repository's answer would prove nothing.
        QVERIFY(!record.value().isMember);
        const auto user = QCoro::waitFor(m_repo->fetchCurrentUser());
        QVERIFY(user.isSuccess());
        QVERIFY(user.value().isMember);
        QVERIFY(user.value().memberExpireAt);
        // The server gives the end in seconds while QDateTime counts milliseconds, hence the
        // factor of 1000. A unit mixed up in the parsing would show here.
        QCOMPARE(user.value().memberExpireAt->toMSecsSinceEpoch(), endSeconds * 1000);
    }

    // Walks through both refusals before the success: a wrong captcha stops the code from being
    // sent, and a wrong code stops the binding.
    void bindingAPhoneNeedsTheCaptchaAndTheCode() {
        QCoro::waitFor(m_fx->signIn());
        Bind bind(*m_captchaApi, *m_userApi);
        QVERIFY(QCoro::waitFor(bind.getCaptcha()).isSuccess());
        QVERIFY(bind.state().captchaId && bind.state().captchaImage);
        const QString phone = QStringLiteral("+8613912345678");
        const auto wrongCaptcha =
            QCoro::waitFor(bind.sendPhoneCode(QStringLiteral("zzzz"), *bind.state().captchaId, phone));
        QVERIFY(wrongCaptcha.isFailure());
        QCOMPARE(wrongCaptcha.failure()->message(), QStringLiteral("图形验证码错误或已失效"));

        // A new captcha is loaded after the wrong answer, so the id has to be read from the state
        // again; the id used before belongs to the old picture.
        QVERIFY(QCoro::waitFor(bind.getCaptcha()).isSuccess());
        const QString answer = m_fx->server.captchaAnswer(*bind.state().captchaId);
        QVERIFY(QCoro::waitFor(bind.sendPhoneCode(answer, *bind.state().captchaId, phone)).isSuccess());
        const auto wrongCode = QCoro::waitFor(bind.bindPhone(QStringLiteral("000000"), phone));
        QVERIFY(wrongCode.isFailure());
        // The refusal is kept in the state as well as returned, so a form can show it next to the
        // phone field.
        QCOMPARE(bind.state().phoneError, std::optional<QString>(QStringLiteral("验证码错误或已过期")));
        // The code that was sent still works after one wrong attempt, and the success has to clear
        // the error left by that attempt.
        QVERIFY(QCoro::waitFor(bind.bindPhone(m_fx->server.lastCode(phone), phone)).isSuccess());
        QCOMPARE(bind.state().phoneError, std::nullopt);
        QVERIFY(!bind.state().isPhoneBinding);
        const auto user = QCoro::waitFor(m_authApi->getCurrentUser());
        // Only the last eleven digits are compared, so the check holds with or without a +86
        // prefix in the record.
        QCOMPARE(user.value().phone.value_or(QString()).right(11), QStringLiteral("13912345678"));
    }

    // The e-mail way needs no captcha and the phone way does. sentTo is the address under which
    // the server keeps the code, so the phone has its full +86 form.
    void resetSendsTheCodeAndSetsThePassword_data() {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sentTo");
        QTest::newRow("e-mail, no captcha")
            << false << QStringLiteral("demo2026") << QStringLiteral("demo2026@example.com");
        QTest::newRow("phone, with the captcha")
            << true << QStringLiteral("member01") << QStringLiteral("+8613800138001");
    }
    void resetSendsTheCodeAndSetsThePassword() {
        QFETCH(bool, byPhone);
        QFETCH(QString, user);
        QFETCH(QString, sentTo);
        // Two steps of 10 ms keep the resend countdown short.
        PasswordResetFlow flow(*m_repo, *m_captchaApi, VerificationTimings{2, std::chrono::milliseconds(10)});
        flow.chooseMethod(byPhone ? ResetMethod::phone : ResetMethod::email);
        QString typed;
        if (byPhone) {
            QCoro::waitFor(flow.loadCaptcha());
            QVERIFY(!flow.captchaId().isEmpty());
            // The answer depends on the captcha id, so it can be fetched only after loadCaptcha
            // has finished.
            typed = m_fx->server.captchaAnswer(flow.captchaId());
            QVERIFY(!typed.isEmpty());
        }
        // The caller's captcha text is shared with the flow's copies; it must outlive the send intact.
        const QString expected(typed.constData(), typed.size());
        // Exactly one of the two contacts is filled in, matching the chosen method.
        const QString email = byPhone ? QString() : sentTo;
        // mid(3) cuts off "+86", turning +8613800138001 into 13800138001. The flow takes the
        // number as a user types it, while lastCode below looks it up with the prefix.
        const QString phone = byPhone ? sentTo.mid(3) : QString();
        QCOMPARE(QCoro::waitFor(flow.sendCode(email, phone, typed)), SendOutcome::sent);
        // The expected text was built from the raw characters, which makes a separate buffer. A
        // plain copy would share the buffer with typed and change along with it, hiding any
        // overwriting in place.
        QCOMPARE(typed, expected);
        QCOMPARE(flow.step(), PasswordResetFlow::Step::inputCode);
        const QString code = m_fx->server.lastCode(sentTo);
        QVERIFY(!code.isEmpty());
        // verifyCode returns a plain bool without a request. The server sees the code only
        // together with the new password.
        QVERIFY(flow.verifyCode(code));
        QVERIFY(QCoro::waitFor(flow.resetPassword(QStringLiteral("renewed9"), QStringLiteral("renewed9"))));
        QVERIFY(flow.isDone());
        // Signing in with the new password shows that the server really took it, beyond what the
        // flow reports about itself.
        QVERIFY(QCoro::waitFor(m_repo->login(user, QStringLiteral("renewed9"), QStringLiteral("d"),
                                             QStringLiteral("测试机"), QStringLiteral("windows")))
                    .isSuccess());
    }

    // Each row has one mistake and expects one message, with the other error texts empty. In
    // "trailing space" the passwords differ only by the final space, so they must be compared
    // without trimming.
    void resetFormChecks_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("codeError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmError");
        QTest::newRow("short code") << QStringLiteral("12345") << QString() << QString()
                                    << QStringLiteral("验证码长度不正确") << QString() << QString();
        QTest::newRow("short password")
            << QStringLiteral("123456") << QStringLiteral("12345") << QStringLiteral("12345") << QString()
            << QStringLiteral("密码至少需要6个字符") << QString();
        QTest::newRow("trailing space")
            << QStringLiteral("123456") << QStringLiteral("secret1") << QStringLiteral("secret1 ")
            << QString() << QString() << QStringLiteral("两次输入的密码不一致");
        QTest::newRow("no confirmation") << QStringLiteral("123456") << QStringLiteral("secret1") << QString()
                                         << QString() << QString() << QStringLiteral("请再次输入新密码");
    }
    // The flow has to reach the code step first, so every row begins by sending a real code.
    // 123456 need not be that code, because verifyCode judges its length and the password step is
    // refused before anything is sent.
    void resetFormChecks() {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, codeError);
        QFETCH(QString, passwordError);
        QFETCH(QString, confirmError);
        PasswordResetFlow flow(*m_repo, *m_captchaApi, VerificationTimings{2, std::chrono::milliseconds(10)});
        flow.chooseMethod(ResetMethod::email);
        QCOMPARE(QCoro::waitFor(flow.sendCode(QStringLiteral("demo2026@example.com"), {}, {})),
                 SendOutcome::sent);
        QCOMPARE(flow.step(), PasswordResetFlow::Step::inputCode);
        // An empty codeError in the row means that the code must be accepted, so the same column
        // gives the expected return value and the expected message.
        QCOMPARE(flow.verifyCode(code), codeError.isEmpty());
        QCOMPARE(flow.codeError(), codeError);
        // A refused code ends the row here, because the password step is reached only with an
        // accepted one.
        if (!codeError.isEmpty())
            return;
        // Counting starts again here, so the zero below covers the password step alone: a form
        // error must be found without a request to the server.
        m_fx->server.resetRequestCounts();
        QVERIFY(!QCoro::waitFor(flow.resetPassword(password, confirmation)));
        QCOMPARE(flow.passwordError(), passwordError);
        QCOMPARE(flow.confirmError(), confirmError);
        QCOMPARE(
            m_fx->server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/v1/auth/reset-password")),
            0);
    }

private:
    // The fixture is declared first because everything after it is built on its client, storage or
    // tokens.
    std::unique_ptr<test::ServerFixture> m_fx;
    std::unique_ptr<AuthApiService> m_authApi;
    std::unique_ptr<MembershipApiService> m_membership;
    std::unique_ptr<CaptchaApiService> m_captchaApi;
    std::unique_ptr<UserApiService> m_userApi;
    std::unique_ptr<SdkTokenStore> m_sdkStore;
    std::unique_ptr<AuthRepositoryImpl> m_repo;
};

QTEST_GUILESS_MAIN(tst_ContactBindings)
#include "tst_contact_bindings.moc"
