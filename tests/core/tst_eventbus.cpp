#include "core/EventBus.h"

#include <QTest>
#include <stdexcept>

using namespace tarnwick;

namespace {
QStringList g_logged;
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& msg) {
    g_logged << msg;
}
} // namespace

class TestEventBus : public QObject {
    Q_OBJECT
private slots:
    void init() { g_logged.clear(); }

    void deliversToExactTypeInRegistrationOrder() {
        EventBus bus;
        QStringList calls;
        bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { calls << "first:" + e.reason; });
        bus.on<SdkErrorEvent>([&](const SdkErrorEvent&) { calls << "sdk"; });
        bus.on<AppEvent>([&](const AppEvent&) { calls << "base"; });
        bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent& e) { calls << "second:" + e.reason; });

        bus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
        QCOMPARE(calls, (QStringList{"first:refresh_failed", "second:refresh_failed"}));
    }

    void failingListenerIsLoggedAndTheNextStillRuns() {
        EventBus bus;
        int reached = 0;
        bus.on<TokenExpiredEvent>([](const TokenExpiredEvent&) { throw std::runtime_error("boom"); });
        bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent&) { ++reached; });

        const auto previous = qInstallMessageHandler(captureMessages);
        bus.emitEvent(TokenExpiredEvent(QStringLiteral("no_refresh_token")));
        qInstallMessageHandler(previous);

        QCOMPARE(reached, 1);
        QCOMPARE(g_logged, QStringList{QStringLiteral("[ERROR] EventBus 监听器错误: boom")});
    }

    void sameListenerTwiceIsCalledTwiceAndOffRemovesOneRegistration() {
        EventBus bus;
        int calls = 0;
        const auto first = bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent&) { ++calls; });
        bus.on<TokenExpiredEvent>([&](const TokenExpiredEvent&) { ++calls; });
        bus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
        QCOMPARE(calls, 2);

        bus.off<TokenExpiredEvent>(first);
        bus.off<SdkErrorEvent>(first);
        bus.emitEvent(TokenExpiredEvent(QStringLiteral("refresh_failed")));
        QCOMPARE(calls, 3);
        QCOMPARE(bus.listenerCount(typeid(TokenExpiredEvent)), 1);
    }

    void emitWithoutListenersDoesNothing() {
        EventBus bus;
        bus.emitEvent(SdkErrorEvent(QStringLiteral("a1"), std::nullopt, QString()));
        QCOMPARE(bus.listenerCount(typeid(SdkErrorEvent)), 0);
    }

    void textForms() {
        QCOMPARE(TokenExpiredEvent(QStringLiteral("refresh_failed")).toString(),
                 QStringLiteral("TokenExpiredEvent(reason: refresh_failed)"));
        QCOMPARE(SdkErrorEvent(QStringLiteral("a1"), 2013, QStringLiteral("kicked")).toString(),
                 QStringLiteral("SdkErrorEvent(assistantId: a1, errorCode: 2013, errorMessage: kicked)"));
        QCOMPARE(SdkErrorEvent(QStringLiteral("a1"), std::nullopt, QStringLiteral("x")).toString(),
                 QStringLiteral("SdkErrorEvent(assistantId: a1, errorCode: null, errorMessage: x)"));
    }
};

QTEST_GUILESS_MAIN(TestEventBus)
#include "tst_eventbus.moc"
