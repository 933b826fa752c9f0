#include "accounts/ServerFixture.h"

#include "net/ApiConstants.h"

#include <QTest>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
const QString kRefresh = QStringLiteral("/api/v1/auth/refresh");

bool succeeded(const TransportResult& result) {
    return result.isReply() && result.reply().status == 200 &&
           result.reply().object().value(QStringLiteral("code")).toInt(-1) == 0;
}
} // namespace

// The session kept by the real client against the in-process reference server.
class TestSessionRefresh : public QObject {
    Q_OBJECT
private slots:
    // "Expired" answers that come back one after another, some after the refresh they caused has
    // finished, still cost one refresh: a request whose token was already replaced retries with the new one.
    void staggeredExpiredAnswersShareOneRefresh() {
        ServerFixture f;
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QStringList expired;
        f.bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { expired << e.reason; });
        QCoro::waitFor(f.signIn());
        f.server.expireAllTokens();
        for (int i = 0; i < 10; ++i) {
            devserver::InjectedFault late;
            late.method = QStringLiteral("GET");
            late.path = ApiConstants::kUserAssistants;
            late.delayMs = 150 + 120 * i;
            f.server.injectFault(late);
        }

        std::vector<QCoro::Task<TransportResult>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(f.client->get(ApiConstants::kUserAssistants));
        for (auto& call : calls)
            QVERIFY(succeeded(QCoro::waitFor(std::move(call))));
        QCOMPARE(f.server.requestCount(QStringLiteral("POST"), kRefresh), 1);
        QCOMPARE(f.server.requestCount(QStringLiteral("GET"), ApiConstants::kUserAssistants), 20);
        QVERIFY(expired.isEmpty());
    }

    // A keyring that cannot be read while the token's expiry is checked fails that request only: no
    // refresh, no sign-out, and the session works again once the keyring can be read.
    void unreadableStorageFailsTheRequestAndKeepsTheSession() {
        MemorySecureDataService storage;
        ServerFixture f(&storage);
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QStringList expired;
        f.bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { expired << e.reason; });
        QCoro::waitFor(f.signIn());
        const auto session = storage.values();

        storage.setFailing(true);
        const TransportResult refused = QCoro::waitFor(f.client->get(ApiConstants::kUserAssistants));
        QVERIFY(refused.isError());
        QCOMPARE(f.server.requestCount(QStringLiteral("GET"), ApiConstants::kUserAssistants), 0);
        QCOMPARE(f.server.requestCount(QStringLiteral("POST"), kRefresh), 0);
        QVERIFY(expired.isEmpty());

        storage.setFailing(false);
        QCOMPARE(storage.values(), session);
        QVERIFY(succeeded(QCoro::waitFor(f.client->get(ApiConstants::kUserAssistants))));
        QVERIFY(expired.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessionRefresh)
#include "tst_sessionrefresh.moc"
