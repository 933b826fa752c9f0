/*
 * Calls the parts of the HTTP layer that work as plain functions and compares their results with
 * literal expectations. Table-driven checks come in pairs: a slot ending in _data fills the table,
 * and Qt Test runs the slot of the same name once per row, where QFETCH reads the columns. A
 * column's name and type in addColumn must therefore match the QFETCH in its partner. The settings
 * checks use a temporary directory and a hand-built environment, so the configuration of the
 * machine running them does not enter the result.
 */
#include "net/ApiConstants.h"
#include "net/ApiErrorHandler.h"
#include "net/ApiErrorMessage.h"
#include "net/ApiResponse.h"
#include "net/ApiSettings.h"
#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

// Makes both types known to Qt's meta-type system, so that addColumn and QFETCH can carry them.
// The macro specializes a Qt template and has to stay outside any namespace.
Q_DECLARE_METATYPE(tarnwick::Failure)
Q_DECLARE_METATYPE(tarnwick::TransportErrorKind)

namespace {
// Malformed JSON yields an empty object here, not an error, so a typo in a test literal behaves
// like "{}".
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}
} // namespace

// The envelope, the code tables, the endpoint builders and the settings: everything of the HTTP layer
// that needs no socket.
class TestApiContracts : public QObject {
    Q_OBJECT
private slots:
    void envelopeDecoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<bool>("hasData");

        QTest::newRow("integer code")
            << QByteArray(R"({"code":0,"message":"成功","data":{"a":1},"timestamp":1700000000})") << qint64(0)
            << "成功" << qint64(1700000000) << true;
        // A code sent as text is converted: "2001" must arrive as the number 2001. The fields left
        // out of this row's JSON show their defaults, timestamp 0 and no data.
        QTest::newRow("code as digit string")
            << QByteArray(R"({"code":"2001","message":"x"})") << qint64(2001) << "x" << qint64(0) << false;
        // A code that cannot be read as a number decodes to 0, and the same holds for the boolean
        // in the next row. As 0 is the success code, envelopeDecoding() expects isSuccess() to be
        // true for both.
        QTest::newRow("unparsable code string")
            << QByteArray(R"({"code":"abc"})") << qint64(0) << "" << qint64(0) << false;
        QTest::newRow("code of another type")
            << QByteArray(R"({"code":true})") << qint64(0) << "" << qint64(0) << false;
        // Timestamps are held in whole seconds since 1970 UTC, so 2023-11-14T22:13:20Z becomes
        // 1700000000, the same value the integer row passes directly.
        QTest::newRow("ISO timestamp") << QByteArray(R"({"code":6001,"timestamp":"2023-11-14T22:13:20Z"})")
                                       << qint64(6001) << "" << qint64(1700000000) << false;
        QTest::newRow("garbled timestamp")
            << QByteArray(R"({"code":1,"timestamp":"yesterday"})") << qint64(1) << "" << qint64(0) << false;
        // A JSON null must leave the optional empty. The pass-through decoder would return a null
        // QJsonValue for it, and storing that would make has_value() true.
        QTest::newRow("null data is absent")
            << QByteArray(R"({"code":0,"data":null})") << qint64(0) << "" << qint64(0) << false;
        QTest::newRow("empty object") << QByteArray("{}") << qint64(0) << "" << qint64(0) << false;
    }
    void envelopeDecoding() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, code);
        QFETCH(QString, message);
        QFETCH(qint64, timestamp);
        QFETCH(bool, hasData);
        // The decoder returns its input unchanged, so a failing row points to the envelope fields
        // and not to the conversion of the payload.
        const auto response = ApiResponse<QJsonValue>::fromJson(QJsonDocument::fromJson(json).object(),
                                                                [](const QJsonValue& v) { return v; });
        QCOMPARE(response.code, code);
        QCOMPARE(response.message, message);
        QCOMPARE(response.timestamp, timestamp);
        QCOMPARE(response.data.has_value(), hasData);
        // Success depends on the code alone: the row with code 0 and null data still counts as
        // successful, so callers must check data separately.
        QCOMPARE(response.isSuccess(), code == 0);
    }

    void envelopeTraceIdAndTypedData() {
        const auto response = ApiResponse<int>::fromJson(
            parse(R"({"code":0,"data":{"n":7},"trace_id":"t-1"})"), [](const QJsonValue& v) {
                // toInt() turns a value of the wrong type into 0 without complaint, so the type is
                // checked first and a mismatch is thrown as ApiDecodeError. Here n is 7, so the
                // throw is not reached and data holds 7.
                if (!v.toObject().value("n").isDouble())
                    throw ApiDecodeError(QStringLiteral("n"));
                return v.toObject().value("n").toInt();
            });
        QCOMPARE(response.data, std::optional<int>(7));
        QCOMPARE(response.traceId, std::optional<QString>("t-1"));
    }

    void errorMessages() {
        QCOMPARE(ApiErrorMessage::getMessage(0), QStringLiteral("成功"));
        QCOMPARE(ApiErrorMessage::getMessage(2002), QStringLiteral("登录已过期，请重新登录"));
        QCOMPARE(ApiErrorMessage::getMessage(6004), QStringLiteral("订单状态不允许取消"));
        QCOMPARE(ApiErrorMessage::getMessage(9003), QStringLiteral("服务不可用"));
        // 7777 stands for a code without a text of its own: the lookup must fall back to the
        // generic message and not return an empty string.
        QCOMPARE(ApiErrorMessage::getMessage(7777), QStringLiteral("未知错误"));
    }

    void commonCodeConverter_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<Failure>("expected");
        // The converter turns 2001 and 2003 into AuthFailure and leaves the message as it is. The
        // other codes in this table become ServerFailure with the code appended, so 2000 gives "坏了
        // (2000)". The rows for 2000 and 2004 fix the edges of the session range.
        QTest::newRow("2000 is not a session code") << qint64(2000) << ServerFailure("坏了 (2000)", 2000);
        QTest::newRow("2001") << qint64(2001) << AuthFailure("坏了", 2001);
        QTest::newRow("2003") << qint64(2003) << AuthFailure("坏了", 2003);
        QTest::newRow("2004") << qint64(2004) << ServerFailure("坏了 (2004)", 2004);
        QTest::newRow("6001") << qint64(6001) << ServerFailure("坏了 (6001)", 6001);
    }
    void commonCodeConverter() {
        QFETCH(qint64, code);
        QFETCH(Failure, expected);
        const Failure actual = convertCommonErrorCode(code, QStringLiteral("坏了"));
        // Kind, message and code are compared one by one, so a mismatch shows which part of the
        // failure differs.
        QCOMPARE(actual.kind(), expected.kind());
        QCOMPARE(actual.message(), expected.message());
        QCOMPARE(actual.code(), expected.code());
    }

    // The transport-error table, row by row.
    void transportErrorTable_data() {
        // A status of 0 means that no reply is attached to the error; transportErrorTable() builds
        // an HttpReply just for the other values.
        QTest::addColumn<TransportErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<Failure>("expected");
        QTest::newRow("connection time-out")
            << TransportErrorKind::ConnectionTimeout << 0 << NetworkFailure("网络连接超时");
        QTest::newRow("send time-out")
            << TransportErrorKind::SendTimeout << 0 << NetworkFailure("网络连接超时");
        QTest::newRow("receive time-out")
            << TransportErrorKind::ReceiveTimeout << 0 << NetworkFailure("网络连接超时");
        // 401 and 403 share one sign-in message, and neither expected failure is given a numeric
        // code.
        QTest::newRow("bad response 401")
            << TransportErrorKind::BadResponse << 401 << AuthFailure("未授权，请重新登录");
        QTest::newRow("bad response 403")
            << TransportErrorKind::BadResponse << 403 << AuthFailure("未授权，请重新登录");
        // For 500 the status appears both in the text and as the failure's code. 502 keeps the
        // code too, but its text asks the user to retry later and leaves the number out.
        QTest::newRow("bad response 500")
            << TransportErrorKind::BadResponse << 500 << ServerFailure("服务器错误 (500)", 500);
        QTest::newRow("bad response 502")
            << TransportErrorKind::BadResponse << 502 << ServerFailure("服务器繁忙，请稍后重试", 502);
        QTest::newRow("bad response without status")
            << TransportErrorKind::BadResponse << 0 << ServerFailure("服务器错误");
        QTest::newRow("cancelled") << TransportErrorKind::Cancelled << 0 << NetworkFailure("请求已取消");
        QTest::newRow("connection error")
            << TransportErrorKind::ConnectionError << 0 << NetworkFailure("网络连接失败");
        QTest::newRow("bad certificate")
            << TransportErrorKind::BadCertificate << 0 << NetworkFailure("服务器证书校验失败");
        QTest::newRow("unknown") << TransportErrorKind::Unknown << 0
                                 << NetworkFailure("网络错误，请检查网络连接");
    }
    void transportErrorTable() {
        QFETCH(TransportErrorKind, kind);
        QFETCH(int, status);
        QFETCH(Failure, expected);
        // The raw text "boom" occurs in none of the expected messages: the handler must choose its
        // text from kind and status, not pass the transport's own wording on.
        TransportError error{kind, QStringLiteral("boom"), std::nullopt};
        if (status)
            error.response = HttpReply::fromBody(status, "{}");
        QCOMPARE(ApiErrorHandler::handleTransportError(error), expected);
    }

    void identifierPaths_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "asst_01.v2-x" << true;
        // The length limit is inclusive: 128 characters pass and 129 fail.
        QTest::newRow("128 chars") << QString(128, 'a') << true;
        QTest::newRow("129 chars") << QString(129, 'a') << false;
        QTest::newRow("empty") << "" << false;
        // A segment of one or two dots has a meaning in URL paths: "/api/v1/assistants/.."
        // resolves to "/api/v1/". Three dots have none and are accepted as an ordinary name.
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("three dots are a name") << "..." << true;
        QTest::newRow("slash") << "a/b" << false;
        // The percent sign itself is refused, since "%2F" could be decoded to a slash later and
        // split the segment.
        QTest::newRow("encoded slash") << "a%2Fb" << false;
        QTest::newRow("query") << "a?x=1" << false;
        QTest::newRow("space") << "a b" << false;
        QTest::newRow("non-ASCII") << "助手" << false;
        // In a regular expression "$" also matches just before a final newline, so a pattern
        // anchored that way would let "abc\n" through. The next row does the same to a plain
        // comparison with "..".
        QTest::newRow("trailing newline") << "abc\n" << false;
        QTest::newRow("dot dot newline") << "..\n" << false;
        QTest::newRow("inner newline") << "a\nb" << false;
    }
    void identifierPaths() {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        // Each builder gets the same id, so the rules for identifiers must hold for all six alike.
        // The expected paths are computed for refused ids too, but are compared just when the id
        // is accepted.
        const QList<std::pair<Result<QString>, QString>> built = {
            {ApiConstants::assistantDetail(id), "/api/v1/assistants/" + id},
            {ApiConstants::assistantDownload(id), "/api/v1/assistants/" + id + "/download"},
            {ApiConstants::userAssistantDelete(id), "/api/v1/users/me/assistants/" + id},
            {ApiConstants::payment(id), "/api/v1/payments/" + id},
            {ApiConstants::paymentStatus(id), "/api/v1/payments/" + id + "/status"},
            {ApiConstants::orderDetail(id), "/api/v1/orders/" + id},
        };
        for (const auto& [result, expected] : built) {
            QCOMPARE(result.isSuccess(), accepted);
            // value() is read on success alone; a refused id has to come back as a Validation
            // failure, not as a path.
            if (accepted)
                QCOMPARE(result.value(), expected);
            else
                QVERIFY(result.failure()->is(FailureKind::Validation));
        }
    }

    void exemptPathsAreExactlySix() {
        const QStringList expected = {"/api/v1/auth/login",           "/api/v1/auth/register",
                                      "/api/v1/auth/refresh",         "/api/v1/captcha",
                                      "/api/v1/auth/send-reset-code", "/api/v1/auth/reset-password"};
        // The lists are compared whole, so an added, missing or reordered path fails the test.
        QCOMPARE(ApiConstants::exemptPaths(), expected);
        // Matching is exact: a query string or a trailing slash already takes a path out of the
        // list.
        QVERIFY(!ApiConstants::isExemptPath("/api/v1/captcha?x=1"));
        QVERIFY(!ApiConstants::isExemptPath("/api/v1/auth/login/"));
        QVERIFY(!ApiConstants::isExemptPath(ApiConstants::kAuthLogout));
        QVERIFY(!ApiConstants::isExemptPath(ApiConstants::kAuthSdkToken));
    }

    void settingsPrecedence_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envUrl");
        QTest::addColumn<QString>("prefUrl");
        QTest::addColumn<QString>("expected");
        const QString cli = "https://cli.example", env = "https://env.example", pref = "https://pref.example";
        QTest::newRow("command line wins") << QStringList{"app", "--api-base-url", cli} << env << pref << cli;
        QTest::newRow("option=value form")
            << QStringList{"app", "--api-base-url=" + cli + "/"} << env << pref << cli;
        QTest::newRow("environment next") << QStringList{"app"} << env << pref << env;
        QTest::newRow("preferences next") << QStringList{"app"} << "" << pref << pref;
        QTest::newRow("default last") << QStringList{"app"} << ""
                                      << "" << ApiSettings::kDefaultBaseUrl;
        // An option without a value is passed over and the next source decides, here the
        // preferences.
        QTest::newRow("dangling option ignored")
            << QStringList{"app", "--api-base-url"} << "" << pref << pref;
    }
    void settingsPrecedence() {
        QFETCH(QStringList, args);
        QFETCH(QString, envUrl);
        QFETCH(QString, prefUrl);
        QFETCH(QString, expected);
        // Each row gets its own directory, so no stored URL leaks into the next. It is declared
        // before prefs and thus removed after prefs is destroyed.
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("prefs.ini"));
        // An empty column means the setting is absent, not present with an empty value; the
        // environment below is treated the same way.
        if (!prefUrl.isEmpty())
            prefs.setString("api_base_url", prefUrl);
        QProcessEnvironment env;
        if (!envUrl.isEmpty())
            env.insert("TARNWICK_API_BASE_URL", envUrl);
        const ApiSettings settings = ApiSettings::resolve(args, env, &prefs);
        QCOMPARE(settings.baseUrl, expected);
        // Preferences are optional. In the "preferences next" row a null pointer leaves just the
        // default, which must be an https address too.
        QVERIFY(ApiSettings::resolve(args, env, nullptr).baseUrl.startsWith("https://"));
    }

    void caFileSetting() {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath("prefs.ini"));
        prefs.setString("api_ca_file", "/from/prefs.pem");
        QProcessEnvironment env;
        env.insert("TARNWICK_CA_FILE", "/from/env.pem");
        // The sources are taken away one at a time, so each call shows which one comes next:
        // command line, environment, preferences, then an empty path.
        QCOMPARE(ApiSettings::resolve({"app", "--ca-file", "/from/cli.pem"}, env, &prefs).caFile,
                 "/from/cli.pem");
        QCOMPARE(ApiSettings::resolve({"app"}, env, &prefs).caFile, "/from/env.pem");
        QCOMPARE(ApiSettings::resolve({"app"}, {}, &prefs).caFile, "/from/prefs.pem");
        QCOMPARE(ApiSettings::resolve({"app"}, {}, nullptr).caFile, QString());

        ApiSettings settings;
        // No configured file is a normal case and succeeds with an empty list. A configured file
        // that is missing, or that holds no certificate, must be a failure, so a wrong path does
        // not go unnoticed.
        QVERIFY(settings.loadExtraCaCertificates().value().isEmpty());
        settings.caFile = dir.filePath("missing.pem");
        QVERIFY(settings.loadExtraCaCertificates().isFailure());
        QFile junk(dir.filePath("junk.pem"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a certificate");
        // Closing writes the buffered bytes to disk; without it the loader could find an empty
        // file.
        junk.close();
        settings.caFile = junk.fileName();
        QVERIFY(settings.loadExtraCaCertificates().isFailure());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiContracts)
#include "tst_apicontracts.moc"
