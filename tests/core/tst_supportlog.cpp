#include "core/AppLogFile.h"
#include "core/AppLogger.h"
#include "core/FileMode.h"
#include "core/LogLineSanitizer.h"
#include "core/RotatingLogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

// The support log: what the sanitiser lets through into a line, and the rotating file's bounds.
class TestSupportLog : public QObject {
    Q_OBJECT
private slots:
    void sanitizerMasksCredentials_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("json token") << R"({"access_token":"tk-9f8e7d","expires_in":7200})"
                                    << "tk-9f8e7d";
        QTest::newRow("json password") << R"({"username":"demo","password":"e10adc3949ba59abbe"})"
                                       << "e10adc3949ba59abbe";
        QTest::newRow("json inside a message") << R"(  Error: {"refresh_token":"rf-in-json"})"
                                               << "rf-in-json";
        QTest::newRow("key=value") << "refresh_token=rf-123abc next"
                                   << "rf-123abc";
        QTest::newRow("sdk token camel") << "sdkToken: sdk-777xyz"
                                         << "sdk-777xyz";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def-ghi"
                                << "abc.def-ghi";
        QTest::newRow("url token") << "GET https://h.example/api?token=t0k3n&page=2"
                                   << "t0k3n";
        QTest::newRow("signed url") << "下载 https://cdn.example/p.exe?Expires=9&Signature=s1gn4tur3"
                                    << "s1gn4tur3";
        QTest::newRow("signed url other key") << "https://cdn.example/p.exe?e=9&x=opaque5ig"
                                              << "opaque5ig";
        QTest::newRow("url password") << "wss://user:pa55w0rd@h.example/x"
                                      << "pa55w0rd";
        QTest::newRow("sms code") << R"({"phone":"138","sms_code":"482913"})"
                                  << "482913";
        QTest::newRow("jwt") << "token eyJhbGciOiJIUzI1.eyJzdWIiOiIx.c2lnbmF0dXJl seen"
                             << "eyJzdWIiOiIx";
    }
    void sanitizerMasksCredentials() {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        const QString clean = LogLineSanitizer::sanitize(line);
        QVERIFY2(!clean.contains(secret), qPrintable(clean));
    }

    // Lines written the way a hostile or merely unusual peer would: header schemes other than Bearer,
    // credentials after the first cookie pair, quotes escaped inside a JSON string, truncated JSON and
    // proxy or database URLs.
    void sanitizerMasksHostileLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("authorization token scheme") << "Authorization: Token s3cr3t-t0k"
                                                    << "s3cr3t-t0k";
        QTest::newRow("authorization digest")
            << R"(Authorization: Digest username="u", response="6629fae49393a053")"
            << "6629fae49393a053";
        QTest::newRow("proxy authorization") << "Proxy-Authorization: Negotiate YIIGhgYGKwYB"
                                             << "YIIGhgYGKwYB";
        QTest::newRow("authorization key=value") << "authorization=ApiKey k-0192837 sent"
                                                 << "k-0192837";
        QTest::newRow("quoted authorization header") << R"({"Authorization":"Token q-t0k"})"
                                                     << "q-t0k";
        QTest::newRow("cookie second pair") << "Cookie: a=1; sessionid=c00k1e-s3ss"
                                            << "c00k1e-s3ss";
        QTest::newRow("cookie third pair") << "cookie: lang=zh; theme=dark; sid=c00k1e-s1d"
                                           << "c00k1e-s1d";
        QTest::newRow("set-cookie") << "Set-Cookie: sessionid=c00k1e-set; Path=/; HttpOnly"
                                    << "c00k1e-set";
        QTest::newRow("json escaped quote") << "{\"password\":\"a\\\"pa55-after-quote\"}"
                                            << "pa55-after-quote";
        QTest::newRow("json escaped backslash then quote")
            << "{\"password\":\"a\\\\\\\"pa55-after-escapes\",\"user\":\"x\"}"
            << "pa55-after-escapes";
        QTest::newRow("single-quoted escaped quote") << "{'token':'it\\'s-t0k-after'}"
                                                     << "s-t0k-after";
        QTest::newRow("truncated json") << "{\"username\":\"demo\",\"password\":\"cut-0ff-pa55"
                                        << "cut-0ff-pa55";
        QTest::newRow("pair inside a message string") << "{\"message\":\"bad \\\"token=inner-t0k\\\" seen\"}"
                                                      << "inner-t0k";
        QTest::newRow("socks5 proxy") << "proxy socks5://user:s0cks-pa55@127.0.0.1:1080 failed"
                                      << "s0cks-pa55";
        QTest::newRow("ftp") << "ftp://anon:ftp-pa55@files.example/pub"
                             << "ftp-pa55";
        QTest::newRow("database with plus scheme")
            << R"({"dsn":"mongodb+srv://app:db-pa55@cluster.example/x"})"
            << "db-pa55";
        QTest::newRow("unparsable socks url") << "socks5h://user:p@ss-w0rd@host:1080"
                                              << "ss-w0rd";
        QTest::newRow("ftp signed query") << "ftp://files.example/p.bin?sig=ftp-s1g"
                                          << "ftp-s1g";
    }
    void sanitizerMasksHostileLines() {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        const QString clean = LogLineSanitizer::sanitize(line);
        QVERIFY2(!clean.contains(secret), qPrintable(clean));
    }

    // What a support reader still needs stays readable: the header names, the scheme, the host.
    void sanitizerKeepsTheShapeOfMaskedLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("authorization keeps its scheme") << "Authorization: Token abc"
                                                        << "Authorization: Token ***";
        QTest::newRow("cookie up to the end of its line") << "Cookie: a=1; sessionid=x\nnext line"
                                                          << "Cookie: ***\nnext line";
        QTest::newRow("escaped quote in json") << "{\"password\":\"a\\\"b\",\"user\":\"demo\"}"
                                               << R"({"password":"***","user":"demo"})";
        QTest::newRow("socks5 keeps user and host") << "via socks5://user:pw@proxy.example:1080 ok"
                                                    << "via socks5://user@proxy.example:1080 ok";
    }
    void sanitizerKeepsTheShapeOfMaskedLines() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(LogLineSanitizer::sanitize(line), expected);
    }

    void sanitizerKeepsOrdinaryText_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("envelope code") << R"({"code":0,"message":"ok"})";
        QTest::newRow("plain") << "[Link] ✅ 助手 demo-assistant 已连接 (端口 8765)";
        QTest::newRow("url without query") << "GET https://h.example/api/v1/assistants";
        QTest::newRow("keyword") << "keyword: 星梭";
    }
    void sanitizerKeepsOrdinaryText() {
        QFETCH(QString, line);
        QCOMPARE(LogLineSanitizer::sanitize(line), line);
    }

    void rotationKeepsABoundedNumberOfFiles() {
        QTemporaryDir dir;
        RotatingLogFile file(dir.filePath(QStringLiteral("logs")), 1024, 3);
        const QString line(100, QLatin1Char('x'));
        for (int i = 0; i < 100; ++i)
            file.write(QStringLiteral("%1 ").arg(i, 3, 10, QLatin1Char('0')) + line);
        const QStringList files = file.files();
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.first(), file.currentFile());
        for (const QString& path : files)
            QVERIFY(QFileInfo(path).size() <= 1024);
        QFile newest(file.currentFile());
        QVERIFY(newest.open(QIODevice::ReadOnly));
        QVERIFY(newest.readAll().contains("099 "));
        // The oldest lines were dropped with the oldest file.
        for (const QString& path : files) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("000 "));
        }
    }

    // The log tells what the user did: its folder and every file in it, rotated ones and those an older
    // version left open to others included, are the owner's only.
    void logFilesAreTheOwnersOnly() {
        const mode_t previousUmask = ::umask(022);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        setFileMode(folder, 0755);
        QFile old(QDir(folder).filePath(QStringLiteral("tarnwick.log")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("from an older version\n");
        old.close();
        setFileMode(old.fileName(), 0644);

        RotatingLogFile file(folder, 512, 3);
        for (int i = 0; i < 20; ++i)
            file.write(QString(100, QLatin1Char('x')));
        ::umask(previousUmask);
        QCOMPARE(fileMode(folder), 0700);
        const QStringList files = file.files();
        QCOMPARE(files.size(), 3);
        for (const QString& path : files)
            QCOMPARE(fileMode(path), 0600);
    }

    void attachedFileReceivesEveryMessageSanitised() {
        QTemporaryDir dir;
        AppLogFile::attach(dir.filePath(QStringLiteral("logs")));
        AppLogger::error(QStringLiteral("[Auth] 失败"), QStringLiteral(R"({"refresh_token":"rf-secret-1"})"));
        qWarning("qt says https://h.example/x?access_token=tk-secret-2");
        const QString path = AppLogFile::currentFile();
        AppLogFile::detach();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[ERROR] [Auth] 失败"));
        QVERIFY(text.contains("qt says https://h.example/x"));
        QVERIFY(!text.contains("rf-secret-1"));
        QVERIFY(!text.contains("tk-secret-2"));
        QVERIFY(!AppLogFile::isAttached());
    }
};

QTEST_GUILESS_MAIN(TestSupportLog)
#include "tst_supportlog.moc"
