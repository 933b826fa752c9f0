/*
 * Checks the username and password rules with table-driven cases. A data row pairs an input with
 * the exact error text expected, and an empty text means the input is accepted. The test bodies
 * compare both the valid flag and the message, so a refusal for the wrong reason fails as well. A
 * last test covers turning a result into an optional failure.
 */
#include "core/Validators.h"

#include <QTest>

using namespace tarnwick;

class TestValidators : public QObject {
    Q_OBJECT
private slots:
    void username_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "请输入用户名";
        QTest::newRow("five chars") << "abcde"
                                    << "用户名至少需要6个字符";
        QTest::newRow("six chars") << "abc123"
                                   << "";
        // Sixteen characters is the longest name accepted; the seventeen-character row shows the
        // other side of that bound.
        QTest::newRow("sixteen chars") << "abcdefghij123456"
                                       << "";
        QTest::newRow("seventeen chars") << "abcdefghij1234567"
                                         << "用户名不能超过16个字符";
        QTest::newRow("underscore") << "abc_def"
                                    << "用户名只能包含字母和数字";
        QTest::newRow("chinese") << "用户名用户名"
                                 << "用户名只能包含字母和数字";
        // Six characters, so the length rule passes. The last one is a digit by Unicode category,
        // which a check built on QChar::isDigit would accept.
        QTest::newRow("fullwidth digit") << "abcde１"
                                         << "用户名只能包含字母和数字";
        // In a regular expression, $ also matches before a final newline, so a pattern anchored
        // that way would accept this name.
        QTest::newRow("trailing newline") << "abcdef\n"
                                          << "用户名只能包含字母和数字";
        QTest::newRow("space") << "abc def"
                               << "用户名只能包含字母和数字";
    }
    void username() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const ValidationResult r = Validators::validateUsername(name);
        QCOMPARE(r.isValid(), message.isEmpty());
        // A valid result may carry no message; value_or turns that into the empty text of the
        // table.
        QCOMPARE(r.errorMessage().value_or(QString()), message);
    }

    void password_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "请输入密码";
        QTest::newRow("five chars") << "12345"
                                    << "密码至少需要6个字符";
        QTest::newRow("six chars, any characters") << "密码 _!x"
                                                   << "";
    }
    void password() {
        QFETCH(QString, password);
        QFETCH(QString, message);
        const ValidationResult r = Validators::validatePassword(password);
        QCOMPARE(r.isValid(), message.isEmpty());
        QCOMPARE(r.errorMessage().value_or(QString()), message);
    }

    void toFailure() {
        QVERIFY(!Validators::validatePassword(QStringLiteral("123456")).toFailure());
        const auto failure = Validators::validateUsername(QStringLiteral("abc")).toFailure();
        QVERIFY(failure);
        QCOMPARE(*failure, ValidationFailure(QStringLiteral("用户名至少需要6个字符")));
    }
};

QTEST_GUILESS_MAIN(TestValidators)
#include "tst_validators.moc"
