// Requests and time to load the store and the my-assistants list right after sign-in, against the
// in-process reference server seeded with a 1,000-item catalogue. The baseline, measured in the same run on
// the same server, is a plain client: one QNetworkAccessManager sending the same requests in the same order
// (the user's list, then the catalogue page by page) with the same token, and parsing each answer as JSON,
// nothing more. The ratio shows what the client's own layers (interceptors, decoding, mapping, the state
// holders) add to the wire time a user waits for anyway.
// Prints the requests the client made (goals: the catalogue in 10 requests, the user's list in 1) and the
// load time against the plain client's, min / median / max over alternating rounds.
//
// Usage: bench_catalogue [catalogue size, default 1000] [rounds, default 7]

#include "../common/BenchSupport.h"

#include "catalogue/CatalogueSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

using namespace tarnwick;
using namespace tarnwick::test;

using namespace tarnwick::bench;

namespace {

// The plain client: the same requests as the client's sign-in load, one after another.
class PlainClient {
public:
    PlainClient(const QUrl& base, const QString& caFile, QByteArray token)
        : m_base(base)
        , m_token(std::move(token)) {
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls.addCaCertificates(QSslCertificate::fromPath(caFile));
    }

    // Returns the number of requests, or -1 on a failure.
    int load() {
        int requests = 0;
        // The user's list, page by page.
        for (int page = 1;; ++page) {
            const QJsonObject data =
                get(ApiConstants::kUserAssistants,
                    {{QStringLiteral("page"), QString::number(page)},
                     {QStringLiteral("page_size"), QString::number(UserApiService::kPageSize)}});
            ++requests;
            if (!isPaged(data, page))
                break;
        }
        // The catalogue, page by page at the largest page size.
        for (int page = 1;; ++page) {
            const QJsonObject data =
                get(ApiConstants::kAssistants,
                    {{QStringLiteral("page"), QString::number(page)},
                     {QStringLiteral("page_size"), QString::number(AssistantApiService::kMaxPageSize)},
                     {QStringLiteral("sort_by"), QStringLiteral("sort_order")},
                     {QStringLiteral("sort_order"), QStringLiteral("desc")}});
            ++requests;
            if (m_failed)
                return -1;
            if (!isPaged(data, page))
                break;
        }
        return m_failed ? -1 : requests;
    }

private:
    static bool isPaged(const QJsonObject& data, int page) {
        const qint64 total = data.value(QStringLiteral("total")).toInteger();
        const qint64 size = data.value(QStringLiteral("page_size")).toInteger();
        return size > 0 && !ScriptRemoteDatasource::isLastPage(page, total, size);
    }

    QJsonObject get(const QString& path, const QList<std::pair<QString, QString>>& items) {
        QUrl url = m_base;
        QString basePath = m_base.path();
        if (basePath.endsWith(QLatin1Char('/')))
            basePath.chop(1);
        url.setPath(basePath + path);
        QUrlQuery query;
        query.setQueryItems(items);
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setSslConfiguration(m_tls);
        request.setRawHeader("Authorization", "Bearer " + m_token);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply* reply = m_manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            std::fprintf(stderr, "plain client: %s\n", qPrintable(reply->errorString()));
            m_failed = true;
            return {};
        }
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    }

    QUrl m_base;
    QByteArray m_token;
    QSslConfiguration m_tls;
    QNetworkAccessManager m_manager;
    bool m_failed = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int size = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 7;
    printLoad();

    CatalogueSession session;
    QString error;
    if (!session.start(size, &error)) {
        std::fprintf(stderr, "server failed: %s\n", qPrintable(error));
        return 1;
    }
    const devserver::TokenPair pair =
        session.server->issueTokens(QString::fromLatin1(devserver::DevServer::demoUsername));
    PlainClient plain(session.server->baseUrl(), session.server->caFilePath(), pair.accessToken.toUtf8());

    QList<double> clientTimes, plainTimes;
    int catalogueRequests = 0, userRequests = 0, plainRequests = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first so neither always meets a warm server.
        for (int side = 0; side < 2; ++side) {
            const bool plainNow = (round + side) % 2 == 1;
            session.myScripts->resetState();
            session.scriptList->resetState();
            session.server->resetRequestCounts();
            QElapsedTimer timer;
            timer.start();
            if (plainNow) {
                plainRequests = plain.load();
                plainTimes.append(double(timer.nsecsElapsed()) / 1e6);
                if (plainRequests < 0)
                    return 1;
            } else {
                QCoro::waitFor(session.signIn());
                clientTimes.append(double(timer.nsecsElapsed()) / 1e6);
                catalogueRequests = session.catalogueRequests();
                userRequests = session.userListRequests();
                if (session.scriptList->state().scripts.size() != size) {
                    std::fprintf(stderr, "store loaded %lld of %d items\n",
                                 static_cast<long long>(session.scriptList->state().scripts.size()), size);
                    return 1;
                }
            }
        }
    }

    const int catalogueGoal =
        (size + AssistantApiService::kMaxPageSize - 1) / AssistantApiService::kMaxPageSize;
    const Stats client = stats(clientTimes);
    const Stats base = stats(plainTimes);
    std::printf("catalogue of %d items, %d alternating rounds\n", size, rounds);
    std::printf("requests after sign-in: catalogue %d (goal %d), user's list %d (goal 1); plain client %d in "
                "all -> %s\n",
                catalogueRequests, catalogueGoal, userRequests, plainRequests,
                catalogueRequests <= catalogueGoal && userRequests == 1 ? "met" : "NOT met");
    std::printf("%-44s %8s %8s %8s\n", "load time, ms", "min", "median", "max");
    printStats("client (store + my assistants after sign-in)", client, "", 44);
    printStats("plain client, the same requests", base, "", 44);
    std::printf("ratio client / plain client (median): %.2f\n", client.median / base.median);
    printLoad("at the end");
    return 0;
}
