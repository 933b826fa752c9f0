#include "core/LogSanitizer.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace tarnwick;

class TestLogSanitizer : public QObject {
    Q_OBJECT
private slots:
    void splitsKeysIntoWords_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("snake") << "access_token" << QStringList{"access", "token"} << true;
        QTest::newRow("camel") << "apiKey" << QStringList{"api", "key"} << true;
        QTest::newRow("dashes") << "X-Auth-Token" << QStringList{"x", "auth", "token"} << true;
        QTest::newRow("capitals") << "PASSWORD" << QStringList{"password"} << true;
        QTest::newRow("keyword") << "keyword" << QStringList{"keyword"} << false;
        QTest::newRow("plural tokens") << "tokens" << QStringList{"tokens"} << false;
        QTest::newRow("plural passwords") << "passwords" << QStringList{"passwords"} << false;
        QTest::newRow("refresh_token") << "refresh_token" << QStringList{"refresh", "token"} << true;
        QTest::newRow("userPwd") << "userPwd" << QStringList{"user", "pwd"} << true;
        QTest::newRow("dotted") << "client.secret" << QStringList{"client", "secret"} << true;
        QTest::newRow("Authorization") << "Authorization" << QStringList{"authorization"} << true;
        QTest::newRow("empty pieces") << "__page--" << QStringList{"page"} << false;
    }
    void splitsKeysIntoWords() {
        QFETCH(QString, key);
        QFETCH(QStringList, words);
        QFETCH(bool, sensitive);
        QCOMPARE(LogSanitizer::splitKeyTokens(key), words);
        QCOMPARE(LogSanitizer::isSensitiveKey(key), sensitive);
    }

    void sanitizesUrls_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("token dropped, page kept")
            << "https://api.example.com/v1/items?access_token=abc&page=2"
            << "https://api.example.com/v1/items?page=2";
        QTest::newRow("order kept") << "https://h/p?b=1&password=x&a=2&KEY=k&Authorization=z&keyword=w"
                                    << "https://h/p?b=1&a=2&keyword=w";
        QTest::newRow("fragment segments") << "https://h/cb#token=abc&tab=2"
                                           << "https://h/cb#tab=2";
        QTest::newRow("fragment segment without =") << "https://h/cb#secret&tab"
                                                    << "https://h/cb#tab";
        QTest::newRow("query and fragment") << "https://h/p?pwd=1&q=a#refresh_token=z&x=1"
                                            << "https://h/p?q=a#x=1";
        QTest::newRow("not a url") << "not a url at all"
                                   << "not a url at all";
        QTest::newRow("plain url stays byte for byte") << "HTTPS://Example.COM:443/a/../b"
                                                       << "HTTPS://Example.COM:443/a/../b";
        QTest::newRow("password in authority") << "https://bob:hunter2@h/p"
                                               << "https://bob@h/p";
        QTest::newRow("user without password stays") << "https://bob@h/p"
                                                     << "https://bob@h/p";
        QTest::newRow("empty") << ""
                               << "";
    }
    void sanitizesUrls() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(LogSanitizer::sanitizeUrl(input), expected);
    }

    // Callers hand in QUrl text: the encoded form, or (as they once did) the decoded one, which does not
    // parse strictly when a value holds a space, a "|" or a stray "%". No form may let a secret through.
    void callerFormsNeverLeakSecrets_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("space in a value") << "https://h/api?keyword=a b&access_token=SECRET";
        QTest::newRow("pipe in a value") << "https://h/api?keyword=a|b&access_token=SECRET";
        QTest::newRow("bad escape") << "https://h/api?keyword=100%zz&access_token=SECRET";
        QTest::newRow("password in authority") << "https://bob:SECRET@h/p?keyword=a b";
        QTest::newRow("token in fragment") << "https://h/cb?keyword=a b#token=SECRET&tab=1";
    }
    void callerFormsNeverLeakSecrets() {
        QFETCH(QString, url);
        const QUrl parsed(url, QUrl::TolerantMode);
        const QString encoded = LogSanitizer::sanitizeUrl(parsed.toString(QUrl::FullyEncoded));
        QVERIFY2(!encoded.contains(QStringLiteral("SECRET")), qPrintable(encoded));
        QVERIFY2(encoded.contains(QStringLiteral("keyword=")), qPrintable(encoded));
        for (const QString& form : {parsed.toString(), url}) {
            const QString out = LogSanitizer::sanitizeUrl(form);
            QVERIFY2(!out.contains(QStringLiteral("SECRET")), qPrintable(out));
        }
    }

    void unparsableTextIsRedactedWhole() {
        QCOMPARE(LogSanitizer::sanitizeUrl(QStringLiteral("https://bob:pw@h/p?keyword=a b&secret#t=z")),
                 QStringLiteral("https://bob@h/p?keyword=***&***#t=***"));
    }

    void onlySensitiveParameterLeavesEmptyQuery() {
        const QUrl result(LogSanitizer::sanitizeUrl(QStringLiteral("https://h/p?apiKey=secret123")));
        QVERIFY(result.isValid());
        QVERIFY(result.query().isEmpty());
        QCOMPARE(result.path(), QStringLiteral("/p"));
        QVERIFY(!result.toString().contains(QStringLiteral("secret123")));
    }

    void encodedValuesSurvive() {
        const QString out = LogSanitizer::sanitizeUrl(
            QStringLiteral("https://h/p?name=%E4%B8%AD%20x&sign=a%26b&access%5Ftoken=1"));
        const QUrlQuery q{QUrl(out)};
        QCOMPARE(q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("中 x"));
        QCOMPARE(q.queryItemValue(QStringLiteral("sign"), QUrl::FullyDecoded), QStringLiteral("a&b"));
        QVERIFY(!out.contains(QStringLiteral("token")));
    }
};

QTEST_GUILESS_MAIN(TestLogSanitizer)
#include "tst_logsanitizer.moc"
