#include "accounts/AuthApiService.h"
#include "accounts/CaptchaApiService.h"
#include "accounts/LoginResponseData.h"
#include "accounts/MembershipStatusResponse.h"
#include "accounts/SdkTokenData.h"
#include "accounts/UserApiService.h"
#include "accounts/UserModel.h"
#include "net/ApiResponse.h"

#include <QJsonDocument>
#include <QtTest>

using namespace tarnwick;

Q_DECLARE_METATYPE(tarnwick::FailureKind)

namespace {
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

class tst_AccountModels : public QObject {
    Q_OBJECT

private slots:
    void userRecordFromServerAndStoredForm() {
        const UserModel user = UserModel::fromServerJson(
            obj(R"({"id":"u1","username":"demo2026","email":"a@b.cn","is_member":true,
                    "member_expire_at":"2027-01-02T03:04:05Z","avatar":null})"));
        QCOMPARE(user.email, std::optional<QString>(QStringLiteral("a@b.cn")));
        QVERIFY(!user.phone && !user.avatar && !user.emailVerified);
        QVERIFY(user.memberExpireAt);
        QCOMPARE(
            user.memberExpireAt->toMSecsSinceEpoch(),
            QDateTime::fromString(QStringLiteral("2027-01-02T03:04:05Z"), Qt::ISODate).toMSecsSinceEpoch());

        const auto stored = UserModel::fromStoredText(user.toStoredText());
        QVERIFY(stored);
        QCOMPARE(stored->toStoredJson(), user.toStoredJson());
        QCOMPARE(user.toStoredJson().keys(),
                 (QStringList{"avatar", "email", "emailVerified", "id", "isMember", "memberExpireAt", "phone",
                              "phoneVerified", "username"}));

        // Absent booleans read as false, a null expiry as none.
        const auto minimal = UserModel::fromStoredText(R"({"id":"u2","username":"x","memberExpireAt":null})");
        QVERIFY(minimal);
        QVERIFY(!minimal->isMember && !minimal->phoneVerified && !minimal->memberExpireAt);
        QVERIFY(!UserModel::fromStoredText(QStringLiteral("not json")));

        QVERIFY_THROWS_EXCEPTION(ApiDecodeError, UserModel::fromServerJson(obj(R"({"id":"u1"})")));
    }

    void tokenRecordsHaveRedactedTextForms() {
        LoginResponseData login = LoginResponseData::fromJson(obj(
            R"({"access_token":"abcdefSECRET","refresh_token":"wxyzSECRET2","token_type":"Bearer",
                "user":{"id":"1","username":"demo2026"}})"));
        const QString loginText = login.toString();
        QVERIFY(loginText.contains(QStringLiteral("abcd…")));
        QVERIFY(!loginText.contains(QStringLiteral("SECRET")));

        const SdkTokenData sdk{QStringLiteral("a1"), QStringLiteral("tok1SECRET"),
                               QStringLiteral("ref1SECRET"), QStringLiteral("2030-01-01T00:00:00Z")};
        QVERIFY(!sdk.toString().contains(QStringLiteral("SECRET")));
        QVERIFY(sdk.toString().contains(QStringLiteral("tok1…")));
        QCOMPARE(sdk.toJson().value(QStringLiteral("accessToken")).toString(), sdk.accessToken);
    }

    void sdkTokenExpiry_data() {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<bool>("expired");
        QTest::newRow("4 minutes ahead") << QString() << qint64(240) << true;
        QTest::newRow("6 minutes ahead") << QString() << qint64(360) << false;
        QTest::newRow("not a date") << QStringLiteral("soon") << qint64(0) << true;
    }
    void sdkTokenExpiry() {
        QFETCH(QString, expiresAt);
        QFETCH(qint64, secondsAhead);
        QFETCH(bool, expired);
        const qint64 now = 1'800'000'000'000;
        if (expiresAt.isEmpty())
            expiresAt =
                QDateTime::fromMSecsSinceEpoch(now + secondsAhead * 1000, Qt::UTC).toString(Qt::ISODate);
        const SdkTokenData record{QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("r"), expiresAt};
        QCOMPARE(record.isExpired(now), expired);
    }

    void membershipStatus_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("isMember");
        QTest::addColumn<qint64>("expiresAt");
        QTest::newRow("is_active false wins over status")
            << R"({"is_active":false,"status":"active"})" << false << qint64(-1);
        QTest::newRow("status active alone") << R"({"status":"active"})" << true << qint64(-1);
        QTest::newRow("is_member as text") << R"({"is_member":"active"})" << true << qint64(-1);
        QTest::newRow("empty") << R"({})" << false << qint64(-1);
        QTest::newRow("seconds") << R"({"expires_at":1700000000})" << false << qint64(1'700'000'000'000);
        QTest::newRow("milliseconds")
            << R"({"expires_at":1700000000123})" << false << qint64(1'700'000'000'123);
        QTest::newRow("end_date wins") << R"({"end_date":"2030-01-01T00:00:00Z","expires_at":1700000000})"
                                       << false << qint64(1'893'456'000'000);
    }
    void membershipStatus() {
        QFETCH(QString, json);
        QFETCH(bool, isMember);
        QFETCH(qint64, expiresAt);
        const auto status = MembershipStatusResponse::fromJson(obj(json.toUtf8().constData()));
        QCOMPARE(status.isMember, isMember);
        QCOMPARE(status.expiresAt.value_or(-1), expiresAt);
    }

    void membershipStatusRejectsWrongTypes() {
        QVERIFY_THROWS_EXCEPTION(ApiDecodeError,
                                 MembershipStatusResponse::fromJson(obj(R"({"expires_at":"x"})")));
        QVERIFY_THROWS_EXCEPTION(ApiDecodeError, MembershipStatusResponse::fromJson(obj(R"({"status":1})")));
        QVERIFY_THROWS_EXCEPTION(ApiDecodeError,
                                 MembershipStatusResponse::fromJson(obj(R"({"remaining_days":"3"})")));
        // Out of range: refused, never multiplied or cast into undefined behaviour.
        for (const char* json : {R"({"expires_at":-9000000000000000000})", R"({"expires_at":1e300})",
                                 R"({"remaining_days":1e308})", R"({"remaining_days":-1e19})"})
            QVERIFY_THROWS_EXCEPTION(ApiDecodeError, MembershipStatusResponse::fromJson(obj(json)));
        QCOMPARE(MembershipStatusResponse::fromJson(obj(R"({"remaining_days":30.9})")).remainingDays,
                 std::optional<qint64>(30));
    }

    void authCodeConverter_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("3003 empty") << 3003 << QString() << FailureKind::Auth << QStringLiteral("密码错误");
        QTest::newRow("3002 empty") << 3002 << QString() << FailureKind::Validation
                                    << QStringLiteral("用户已存在");
        QTest::newRow("3002 text") << 3002 << QStringLiteral("名字被占用") << FailureKind::Validation
                                   << QStringLiteral("名字被占用");
        QTest::newRow("1003") << 1003 << QString() << FailureKind::Validation
                              << QStringLiteral("缺少必填参数");
        QTest::newRow("3001") << 3001 << QString() << FailureKind::Auth << QStringLiteral("用户不存在");
        QTest::newRow("7001 text, no suffix")
            << 7001 << QStringLiteral("维护中") << FailureKind::Server << QStringLiteral("维护中");
    }
    void authCodeConverter() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(FailureKind, kind);
        QFETCH(QString, text);
        const Failure f = AuthApiService::convertToFailure(code, message);
        QCOMPARE(f.kind(), kind);
        QCOMPARE(f.message(), text);
    }

    void userCodeConverter_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("4101 ignores server text")
            << 4101 << QStringLiteral("whatever") << FailureKind::Validation
            << QStringLiteral("验证码错误或已过期");
        QTest::newRow("42950 empty") << 42950 << QString() << FailureKind::Validation
                                     << QStringLiteral("请求过于频繁，请稍后再试");
        QTest::newRow("42950 text") << 42950 << QStringLiteral("慢点") << FailureKind::Validation
                                    << QStringLiteral("慢点");
        QTest::newRow("unknown code")
            << 7777 << QStringLiteral("x") << FailureKind::Server << QStringLiteral("未知错误 (7777)");
        QTest::newRow("9003 text") << 9003 << QStringLiteral("升级中") << FailureKind::Server
                                   << QStringLiteral("升级中");
        QTest::newRow("9003 empty") << 9003 << QString() << FailureKind::Server
                                    << QStringLiteral("服务暂时不可用，请稍后再试");
        QTest::newRow("3001") << 3001 << QString() << FailureKind::NotFound << QStringLiteral("用户不存在");
        QTest::newRow("2002") << 2002 << QStringLiteral("x") << FailureKind::Auth
                              << QStringLiteral("登录已过期，请重新登录");
    }
    void userCodeConverter() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(FailureKind, kind);
        QFETCH(QString, text);
        const Failure f = UserApiService::convertToFailure(code, message);
        QCOMPARE(f.kind(), kind);
        QCOMPARE(f.message(), text);
    }

    void captchaPrefix_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("expected");
        QTest::newRow("png prefix") << QStringLiteral("data:image/png;base64,iVBOR")
                                    << QStringLiteral("iVBOR");
        QTest::newRow("no prefix") << QStringLiteral("iVBOR") << QStringLiteral("iVBOR");
        QTest::newRow("svg+xml") << QStringLiteral("data:image/svg+xml;base64,PHN2")
                                 << QStringLiteral("PHN2");
        QTest::newRow("doubled") << QStringLiteral("data:image/gif;base64,data:image/jpeg;base64,/9j/")
                                 << QStringLiteral("/9j/");
    }
    void captchaPrefix() {
        QFETCH(QString, image);
        QFETCH(QString, expected);
        QCOMPARE(CaptchaApiService::stripDataUrlPrefix(image), expected);
    }
};

QTEST_GUILESS_MAIN(tst_AccountModels)
#include "tst_account_models.moc"
