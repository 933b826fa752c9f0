#include "core/AppLogger.h"
#include "core/AssistantErrorCodes.h"

#include <QTest>

using namespace tarnwick;

namespace {
QStringList g_lines;
void capture(QtMsgType, const QMessageLogContext&, const QString& msg) {
    g_lines << msg;
}

QStringList logged(const std::function<void()>& write) {
    g_lines.clear();
    const auto previous = qInstallMessageHandler(capture);
    write();
    qInstallMessageHandler(previous);
    return g_lines;
}
} // namespace

// The logger's error lines and the assistant error-code messages are texts other components and
// developers rely on verbatim.
class TestAppLogger : public QObject {
    Q_OBJECT
private slots:
    void errorLines() {
        QCOMPARE(logged([] { AppLogger::error(QStringLiteral("[Main] 启动失败")); }),
                 QStringList{QStringLiteral("[ERROR] [Main] 启动失败")});
        QCOMPARE(logged([] {
                     AppLogger::error(QStringLiteral("[Main] x"), QStringLiteral("boom"),
                                      QStringLiteral("#0 main"));
                 }),
                 (QStringList{QStringLiteral("[ERROR] [Main] x"), QStringLiteral("  Error: boom"),
                              QStringLiteral("  StackTrace: #0 main")}));
        QCOMPARE(logged([] { AppLogger::error(QStringLiteral("m"), std::nullopt, QStringLiteral("t")); }),
                 (QStringList{QStringLiteral("[ERROR] m"), QStringLiteral("  StackTrace: t")}));
    }

    void lowerLevelsOnlyInDevelopmentBuilds() {
        const QStringList lines = logged([] { AppLogger::debug(QStringLiteral("[HTTP] 调试")); });
        QCOMPARE(lines.size(), AppLogger::developmentBuild() ? 1 : 0);
    }

    void assistantErrorMessages_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("2001") << 2001 << "会话已过期，请重新登录";
        QTest::newRow("2013") << 2013 << "辅助已在其他设备启动，当前会话已停止";
        QTest::newRow("4003") << 4003 << "该辅助已被强制下架，无法启动";
        QTest::newRow("5001") << 5001 << "辅助版本不匹配，正在自动更新...";
        QTest::newRow("5002") << 5002 << "文件校验失败，可能已损坏";
        QTest::newRow("9002") << 9002 << "文件更新失败，请关闭辅助后重试";
        QTest::newRow("unknown code falls back to 9001") << 7777 << "启动失败，请稍后重试";
        QTest::newRow("no code falls back to 9001") << -1 << "启动失败，请稍后重试";
    }
    void assistantErrorMessages() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QCOMPARE(AssistantErrorCodes::messageFor(code < 0 ? std::nullopt : std::optional<int>(code)),
                 message);
    }
};

QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_applogger.moc"
