/*
 * Runs SystemConfig and the service call beneath it against a fixture server with a signed-in
 * client. Each test function or data row gets its own server, so request counts and queued
 * failures never carry over. The tests follow the load state from pending to Loaded or Failed,
 * then check how the service reports failures.
 */
#include "accounts/ServerFixture.h"
#include "config/SystemConfig.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using namespace tarnwick;

namespace {
const QString kPath = QStringLiteral("/api/v1/client/system-config");
}

class tst_SystemConfig : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fx = std::make_unique<test::ServerFixture>();
        QString error;
        QVERIFY2(m_fx->start(&error), qPrintable(error));
        QCoro::waitFor(m_fx->signIn());
        m_api = std::make_unique<ClientApiService>(*m_fx->client);
    }
    // The service was built on the fixture's client, so it is released before the fixture.
    void cleanup() {
        if (m_fx)
            m_fx->closeClient();
        m_api.reset();
        m_fx.reset();
    }

    void loadsOnceAndKeepsIt() {
        SystemConfig config(*m_api);
        QVERIFY(config.state().isPending());
        config.ensureLoaded();
        QCOMPARE(config.state().status, SystemConfigStatus::Loading);
        // A call while Loading must not send a second request, nor may the one after Loaded; the
        // request count of 1 below proves both.
        config.ensureLoaded();
        QTRY_COMPARE(config.state().status, SystemConfigStatus::Loaded);
        QVERIFY(!config.state().value(SystemConfig::kPrivacyPolicy).isEmpty());
        QCOMPARE(config.state().value(SystemConfig::kCustomerServiceButtonName),
                 QStringLiteral("联系在线客服"));
        config.ensureLoaded();
        QCOMPARE(config.state().status, SystemConfigStatus::Loaded);
        QCOMPARE(m_fx->server.requestCount(QStringLiteral("GET"), kPath), 1);
    }

    // Each row sets one of the two columns; a status of 0 selects the failure by code.
    void failedLoadIsEmptyAndRetriedOnNextUse_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("HTTP 500") << 500 << 0;
        QTest::newRow("envelope code") << 0 << 9003;
    }
    void failedLoadIsEmptyAndRetriedOnNextUse() {
        QFETCH(int, status);
        QFETCH(int, code);
        if (status)
            m_fx->server.failNextWithStatus(kPath, status);
        else
            m_fx->server.failNextWithCode(kPath, code);
        SystemConfig config(*m_api);
        config.ensureLoaded();
        QTRY_COMPARE(config.state().status, SystemConfigStatus::Failed);
        QVERIFY(config.state().values.isEmpty());
        QVERIFY(!config.state().isPending());

        // The queued failure was spent on the first request, so this call succeeds, provided that
        // Failed does not block another load.
        config.ensureLoaded();
        QTRY_COMPARE(config.state().status, SystemConfigStatus::Loaded);
        QVERIFY(!config.state().values.isEmpty());
    }

    void serviceMapsFailures() {
        m_fx->server.failNextWithCode(kPath, 9003);
        const auto coded = QCoro::waitFor(m_api->getSystemConfig());
        QCOMPARE(coded.failure()->kind(), FailureKind::Server);
        QVERIFY(coded.failure()->message().endsWith(QStringLiteral("(9003)")));

        // A dropped request gives Network, whereas an answer carrying an error code gives Server.
        m_fx->server.dropNext(kPath);
        QCOMPARE(QCoro::waitFor(m_api->getSystemConfig()).failure()->kind(), FailureKind::Network);
    }

private:
    std::unique_ptr<test::ServerFixture> m_fx;
    std::unique_ptr<ClientApiService> m_api;
};

QTEST_GUILESS_MAIN(tst_SystemConfig)
#include "tst_system_config.moc"
