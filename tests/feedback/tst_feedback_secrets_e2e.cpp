#include "ui/ClientRootFixture.h"

#include "accounts/SdkTokenStore.h"
#include "core/AppLogFile.h"
#include "core/Md5.h"
#include "feedback/FeedbackServices.h"
#include "feedback/FeedbackSubmitNotifier.h"
#include "net/TokenManager.h"
#include "ui/kit/AppDropDown.h"
#include "ui/pages/feedback/FeedbackPage.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A whole run of the client as main() composes it, with its support log attached: sign in, start a real
// demo assistant and stop it, send feedback with the log. Then no credential of that run may be found in
// the log files, the uploaded attachment, the data folder and preferences, the server's state file, or
// the assistant's command line and environment.
class TestFeedbackSecretsE2e : public QObject {
    Q_OBJECT

    QTemporaryDir m_serverDir;
    QSet<QByteArray> m_secrets;
    // Where each secret was found ("<secret> in <place>").
    QStringList m_hits;

    void addSecret(const QString& value) {
        if (!value.isEmpty())
            m_secrets.insert(value.toUtf8());
    }
    void collectSecrets(ClientRootFixture& fx) {
        TokenManager& tokens = *fx.services->tokenManager;
        if (const auto access = QCoro::waitFor(tokens.getAccessToken()); access.isSuccess() && access.value())
            addSecret(**access.data());
        if (const auto refresh = QCoro::waitFor(tokens.getRefreshToken());
            refresh.isSuccess() && refresh.value())
            addSecret(**refresh.data());
        if (const auto sdk = QCoro::waitFor(fx.services->sdkTokenStore->get(kDemo));
            sdk.isSuccess() && sdk.value()) {
            addSecret(sdk.value()->accessToken);
            addSecret(sdk.value()->refreshToken);
        }
    }
    void scan(const QString& place, const QByteArray& content) {
        for (const QByteArray& secret : std::as_const(m_secrets))
            if (content.contains(secret))
                m_hits << QStringLiteral("%1 in %2")
                              .arg(QString::fromUtf8(secret.left(6)) + QStringLiteral("…"), place);
    }
    void scanFolder(const QString& folder) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            scan(path, readFile(path));
        }
    }

private slots:
    void noCredentialLeavesTheRun() {
        devserver::DevServerOptions options;
        options.dataDir = m_serverDir.path();
        ClientRootFixture fx(options);
        const QString logs = fx.dir.filePath(QStringLiteral("logs"));
        AppLogFile::attach(logs);
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        QVERIFY(fx.signIn());
        const QString password = QString::fromLatin1(devserver::DevServer::demoPassword);
        addSecret(password);
        addSecret(md5Hash(password));
        collectSecrets(fx);
        QCOMPARE(m_secrets.size(), 4);

        // Start the demo assistant through assistant control and watch it while it runs.
        QTRY_VERIFY_WITH_TIMEOUT(fx.services->myScripts->findScriptById(kDemo), 15000);
        QVERIFY(QCoro::waitFor(fx.services->control->start(*fx.services->myScripts->findScriptById(kDemo))));
        QTRY_VERIFY_WITH_TIMEOUT(
            fx.services->control->statusOf(kDemo) &&
                std::holds_alternative<RunningStatus>(*fx.services->control->statusOf(kDemo)),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.assistantPids.isEmpty(), 10000);
        // The assistant has asked for and received its SDK token by now or shortly after.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto sdk = QCoro::waitFor(fx.services->sdkTokenStore->get(kDemo));
                return sdk.isSuccess() && sdk.value().has_value();
            }(),
            15000);
        collectSecrets(fx);
        QVERIFY(m_secrets.size() >= 6);
        const qint64 pid = *fx.assistantPids.begin();
        const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray environ = readFile(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(cmdline.contains("--assistant-id=demo-assistant"));
        QVERIFY(environ.contains("KIVO_WS_URL="));
        scan(QStringLiteral("assistant command line"), cmdline);
        scan(QStringLiteral("assistant environment"), environ);

        // The user closes the assistant; the client sees it end.
        QVERIFY(::kill(static_cast<pid_t>(pid), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !std::holds_alternative<RunningStatus>(
                fx.services->control->statusOf(kDemo).value_or(AssistantControlStatus{})),
            30000);

        // Feedback with the support log attached.
        fx.navigator()->push(QStringLiteral("/feedback"));
        auto* page = fx.page<FeedbackPage>();
        QVERIFY(page);
        page->findChild<AppDropDown*>(QStringLiteral("FeedbackIssueType"))
            ->setSelectedValue(int(FeedbackIssueType::runtimeError));
        page->findChild<QPlainTextEdit*>(QStringLiteral("FeedbackDescription"))
            ->setPlainText(QStringLiteral("助手运行后被关闭，请查看附带的日志"));
        QTest::mouseClick(page->findChildren<QRadioButton*>().first(), Qt::LeftButton);
        QCoro::waitFor(page->submit());
        QTRY_VERIFY_WITH_TIMEOUT(!fx.page<FeedbackPage>(), 15000);
        const QJsonObject report = fx.server.feedbackReports().last().toObject();
        const QByteArray attachment = fx.server.feedbackFile(report.value("log_url").toString());
        QVERIFY(attachment.contains("[ERROR]") || attachment.contains(" I ") || attachment.contains(" W "));
        collectSecrets(fx);

        // Everything is written; scan it all.
        fx.stop();
        QCoreApplication::processEvents();
        const QStringList logFiles = AppLogFile::files();
        AppLogFile::detach();
        QVERIFY(!logFiles.isEmpty());
        for (const QString& file : logFiles)
            scan(file, readFile(file));
        scan(QStringLiteral("uploaded log attachment"), attachment);
        scanFolder(fx.dir.path()); // data folder: preferences, packages, logs
        const QString state = QDir(m_serverDir.path()).filePath(QStringLiteral("state.json"));
        QVERIFY(QFile::exists(state));
        scan(state, readFile(state));
        QVERIFY2(m_hits.isEmpty(), qPrintable(m_hits.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestFeedbackSecretsE2e)
#include "tst_feedback_secrets_e2e.moc"
