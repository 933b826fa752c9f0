#pragma once

#include "accounts/Auth.h"
#include "accounts/AuthApiService.h"
#include "accounts/AuthRepositoryImpl.h"
#include "accounts/MembershipApiService.h"
#include "accounts/SdkTokenStore.h"
#include "accounts/ServerFixture.h"
#include "commerce/CommerceServices.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

namespace tarnwick::test {

// A signed-in session against the in-process reference server and the commerce side on top of it,
// with shrunk payment timings and a browser hand-over that only records the pages it was given.
class CommerceFixture {
public:
    // Requests still on the wire end while the services that sent them exist.
    ~CommerceFixture() {
        if (server.client)
            server.client->close();
    }

    bool start(const QString& username, const QString& password, QString* error,
               CommerceTimings timings = shortTimings()) {
        if (!server.start(error))
            return false;
        authApi = std::make_unique<AuthApiService>(*server.client);
        membershipApi = std::make_unique<MembershipApiService>(*server.client);
        sdkTokens = std::make_unique<SdkTokenStore>(server.storage);
        repository = std::make_unique<AuthRepositoryImpl>(*authApi, *membershipApi, server.preferences,
                                                          *sdkTokens, server.storage, server.tokens);
        auth = std::make_unique<Auth>(*repository, server.bus, server.client.get());
        if (!QCoro::waitFor(auth->login(username, password, false, QStringLiteral("test-device"),
                                        QStringLiteral("test"), QStringLiteral("linux"), false))) {
            *error = QStringLiteral("sign-in failed");
            return false;
        }
        CommerceHooks hooks;
        hooks.openBrowser = [this](const QUrl& url) {
            openedPages << url;
            return true;
        };
        hooks.reloadUserAssistants = [this] { ++assistantReloads; };
        hooks.timings = timings;
        commerce = std::make_unique<CommerceServices>(*server.client, *auth, hooks);
        return true;
    }

    static CommerceTimings shortTimings() {
        CommerceTimings t;
        t.pollInterval = std::chrono::milliseconds(15);
        // Sixty queries on a busy machine take longer than sixty intervals.
        t.pollDeadline = std::chrono::seconds(20);
        t.selectionDebounce = std::chrono::milliseconds(150);
        return t;
    }

    // Presses a button of the server's own payment page ("confirm" or "fail"), as a payer would.
    bool pressPayPage(const QString& payPageUrl, const QString& action) {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(payPageUrl + QLatin1Char('/') + action));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(server.server.caFilePath());
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* reply = manager.post(request, QByteArray());
        QCoro::waitFor(qCoro(reply).waitForFinished());
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        return ok;
    }

    // The text of the server's payment page (what the payer sees: the description and the amount).
    QString payPageText(const QString& payPageUrl) {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(payPageUrl)};
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(server.server.caFilePath());
        request.setSslConfiguration(ssl);
        QNetworkReply* reply = manager.get(request);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        const QString text = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return text;
    }

    ServerFixture server;
    std::unique_ptr<AuthApiService> authApi;
    std::unique_ptr<MembershipApiService> membershipApi;
    std::unique_ptr<SdkTokenStore> sdkTokens;
    std::unique_ptr<AuthRepositoryImpl> repository;
    std::unique_ptr<Auth> auth;
    std::unique_ptr<CommerceServices> commerce;
    QList<QUrl> openedPages;
    int assistantReloads = 0;
};

} // namespace tarnwick::test
