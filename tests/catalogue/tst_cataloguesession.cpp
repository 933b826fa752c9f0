#include "CatalogueSession.h"

#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {
constexpr int kCatalogueSize = 1000;
}

// The catalogue as a signed-in session sees it: fetched once at the largest page, shared by the store,
// the my-assistants list and single look-ups, refreshed on request, and never carried across a sign-out.
class TestCatalogueSession : public QObject {
    Q_OBJECT
private slots:
    void signInFetchesTheCatalogueOnce() {
        CatalogueSession s;
        QString error;
        QVERIFY2(s.start(kCatalogueSize, &error), qPrintable(error));
        QCoro::waitFor(s.signIn());
        QCOMPARE(s.scriptList->state().scripts.size(), kCatalogueSize);
        QVERIFY(!s.myScripts->state().scripts.isEmpty());
        QCOMPARE(s.catalogueRequests(), kCatalogueSize / AssistantApiService::kMaxPageSize);
        QCOMPARE(s.userListRequests(), 1);

        // A single assistant is looked up in the session's copy.
        const auto item = QCoro::waitFor(s.remote->getAssistantInfo(QStringLiteral("bulk-0999")));
        QVERIFY2(item.isSuccess(), qPrintable(item.isFailure() ? item.failure()->message() : QString()));
        QCOMPARE(item.value().name, QStringLiteral("批量辅助 999"));
        QCoro::waitFor(s.scriptList->loadData());
        QCOMPARE(s.catalogueRequests(), 10);

        // A refresh fetches it again, once.
        QCoro::waitFor(s.scriptList->refresh());
        QCOMPARE(s.catalogueRequests(), 20);
        QCOMPARE(s.scriptList->state().scripts.size(), kCatalogueSize);
    }

    // Signing out while a list is loading: what arrives afterwards belongs to the previous user and is
    // dropped, from the holders and from the catalogue copy.
    void signOutDropsListsStillLoading() {
        CatalogueSession s;
        QString error;
        QVERIFY2(s.start(60, &error), qPrintable(error));
        QCoro::waitFor(s.tokens.saveTokens(
            s.server->issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername)).accessToken,
            std::nullopt, QString()));
        s.accessToken = QStringLiteral("set");
        s.server->delayNext(ApiConstants::kUserAssistants, 400, 2);
        auto mine = s.myScripts->loadData();
        auto store = s.scriptList->loadData();
        QVERIFY(s.myScripts->state().isLoading);

        s.myScripts->resetState();
        s.scriptList->resetState();
        QCoro::waitFor(std::move(mine));
        QCoro::waitFor(std::move(store));
        QCOMPARE(s.myScripts->state(), MyScriptState{});
        QCOMPARE(s.scriptList->state(), ScriptListState{});
        QVERIFY(!s.myScripts->findScriptById(QStringLiteral("demo-assistant")));

        // The next session fetches its own catalogue.
        const int before = s.catalogueRequests();
        QVERIFY(QCoro::waitFor(s.remote->getAssistantList()).isSuccess());
        QCOMPARE(s.catalogueRequests(), before + 1);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueSession)
#include "tst_cataloguesession.moc"
