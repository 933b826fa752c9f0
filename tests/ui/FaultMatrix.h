#pragma once

#include "ClientRootFixture.h"
#include "ToastRecorder.h"

#include "faultproxy/FaultProxy.h"
#include "net/ProxyPolicy.h"
#include "ui/shell/OfflineBanner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tarnwick::test {

// One user journey of the client under each kind of network fault, through the fault proxy (the manual
// proxy setting) with shrunk time-outs. Under latency and a bandwidth limit the journey simply works;
// under a cut, a stall or a refusing network its screen shows its own message (or the offline banner)
// within the time-outs and, once the network recovers, the user's retry or the automatic reload works.
class FaultMatrix {
public:
    // Every connect and idle time-out of the client: longer than a TLS handshake through 300 ms of
    // latency each way, short enough that a stalled journey ends soon.
    static constexpr int kTimeoutMs = 2000;
    // The upper bound of every wait (generous: busy CI machines, sanitizer builds).
    static constexpr int kStepMs = 20000;

    // The rows of every journey: the fault kinds.
    static void addRows() {
        QTest::addColumn<QString>("fault");
        for (const char* kind : {"latency", "bandwidth", "cut", "stall", "refuse"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    ~FaultMatrix() { stop(); }

    // The client through a fresh fault proxy (no fault yet); signed in unless told otherwise.
    bool start(const QString& faultKind, bool signIn, QString* error) {
        fault = faultKind;
        devserver::DevServerOptions options;
        // Loopback addresses are always reached directly: the proxy is used for a server reached by name.
        options.host = QStringLiteral("localhost");
        fx = std::make_unique<ClientRootFixture>(options);
        fx->shrinkNetworkTimeouts(kTimeoutMs);
        NetworkTimings& t = fx->networkTimings;
        // One attempt per user action: under a lasting fault the message comes after one time-out.
        t.repository.retryWaitsMs = {};
        t.payments.pollInterval = std::chrono::milliseconds(200);
        t.payments.maxPollAttempts = 100;
        t.payments.pollDeadline = t.payments.pollInterval * t.payments.maxPollAttempts;
        proxy = std::make_unique<faultproxy::FaultProxy>();
        if (!proxy->listen()) {
            *error = QStringLiteral("the fault proxy does not listen");
            return false;
        }
        ProxySettings manual;
        manual.mode = ProxySettings::Mode::Manual;
        manual.host = QStringLiteral("127.0.0.1");
        manual.port = proxy->port();
        ProxyPolicy::instance().setSettings(manual);
        if (!fx->start(error))
            return false;
        if (signIn && !fx->signIn()) {
            *error = QStringLiteral("sign-in failed");
            return false;
        }
        return true;
    }

    void stop() {
        if (proxy)
            proxy->recover();
        fx.reset();
        proxy.reset();
        ProxySettings direct;
        direct.mode = ProxySettings::Mode::None;
        ProxyPolicy::instance().setSettings(direct);
    }

    // True for the kinds under which a journey fails until the network recovers.
    bool fails() const {
        return fault == QLatin1String("cut") || fault == QLatin1String("stall") ||
               fault == QLatin1String("refuse");
    }

    // The row's fault, from now on (the clock of the figures starts). A cut comes after `cutAfterBytes`
    // towards the client on each connection.
    void inject(qint64 cutAfterBytes = 256) {
        faultproxy::Faults faults;
        if (fault == QLatin1String("latency"))
            faults.latencyMs = 300;
        else if (fault == QLatin1String("bandwidth"))
            faults.bytesPerSecond = 200 * 1024;
        else if (fault == QLatin1String("cut"))
            faults.cutAfterBytes = cutAfterBytes;
        else if (fault == QLatin1String("stall"))
            faults.stall = true;
        else if (fault == QLatin1String("refuse"))
            faults.refuse = true;
        proxy->setFaults(faults);
        clock.start();
    }
    void recover() {
        proxy->recover();
        clock.restart();
    }
    qint64 elapsed() const { return clock.elapsed(); }

    // "figure: matrix: <fault>: <journey>: <what>: <ms> ms"
    void figure(const char* journey, const char* what) const {
        qInfo().noquote() << QStringLiteral("figure: matrix: %1: %2: %3: %4 ms")
                                 .arg(fault, QString::fromLatin1(journey), QString::fromLatin1(what))
                                 .arg(clock.elapsed());
    }

    // The offline banner of the signed-in frame, when it shows.
    bool offlineBannerShows() const {
        MainShell* frame = fx->shell();
        const OfflineBanner* banner = frame ? frame->findChild<OfflineBanner*>() : nullptr;
        return banner && banner->isVisible();
    }

    static QPushButton* visibleButton(QWidget* root, const QString& text) {
        if (!root)
            return nullptr;
        for (QPushButton* button : root->findChildren<QPushButton*>())
            if (button->isVisible() && button->isEnabled() && button->text() == text)
                return button;
        return nullptr;
    }
    static bool showsText(QWidget* root, const QString& text) {
        const auto labels = root->findChildren<QLabel*>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [&](const QLabel* l) { return l->isVisible() && l->text().contains(text); });
    }

    QString fault;
    std::unique_ptr<faultproxy::FaultProxy> proxy;
    std::unique_ptr<ClientRootFixture> fx;

private:
    QElapsedTimer clock;
};

} // namespace tarnwick::test
