#include "FaultMatrix.h"

#include "commerce/CommerceServices.h"
#include "commerce/MemberPurchase.h"
#include "control/AssistantControlProvider.h"
#include "platform/installer/InstallerBackend.h"
#include "ui/dialogs/UpdateDialog.h"
#include "ui/dialogs/UpdatePrompts.h"
#include "ui/pages/commerce/MembershipPage.h"
#include "ui/pages/commerce/QrCodeArea.h"
#include "ui/pages/commerce/QrCodeView.h"
#include "ui/pages/myassistants/MyAssistCard.h"
#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/store/CardParts.h"
#include "update/AppUpdater.h"
#include "update/UpdateCheckService.h"
#include "update/UpdateHttpClient.h"
#include "update/UpdateNotifier.h"

#include <QFileInfo>
#include <QRandomGenerator>

using namespace tarnwick;
using test::FaultMatrix;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
constexpr int kInstallerBytes = 160 * 1024;

// Records the installers it is asked to start instead of starting them.
class RecordingInstaller : public InstallerBackend {
public:
    Result<void> start(const QString& path, const QStringList&) override {
        started << path;
        return {};
    }
    QStringList started;
};

} // namespace

// A package download that starts the assistant, a membership payment and the client update download
// through the fault proxy under each fault kind (sign-in, the store and feedback are in
// tst_fault_matrix_screens, so that both run side by side).
class TestFaultMatrixTransfers : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { m_matrix.stop(); }

    // A cut package download is resumed where it broke off, so it finishes without the user; a stalled or
    // refused one ends in a message and the card's download button works once the network is back.
    void downloadAndStart_data() { FaultMatrix::addRows(); }
    void downloadAndStart() {
        QFETCH(QString, fault);
        QString error;
        QVERIFY2(m_matrix.start(fault, true, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        fx.navigator()->replace(QStringLiteral("/my-scripts"));
        MyScriptPage* mine = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mine = fx.page<MyScriptPage>()) && mine->cardFor(kDemo),
                                 FaultMatrix::kStepMs);
        MyAssistCard* card = mine->cardFor(kDemo);
        QVERIFY(card->body() == MyAssistCard::Body::NeedsDownload);
        const qint64 size = QFileInfo(devserver::DevServerOptions::defaultPackageFile()).size();
        test::ToastRecorder toasts;
        const auto status = [&fx] { return fx.services->control->statusOf(kDemo); };

        m_matrix.inject(size * 2 / 5);
        QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        const bool fails = m_matrix.fails() && fault != QLatin1String("cut");
        if (fails) {
            QTRY_VERIFY_WITH_TIMEOUT((!toasts.seen().isEmpty() || m_matrix.offlineBannerShows()) &&
                                         !holds<UpdatingStatus>(status()),
                                     FaultMatrix::kStepMs);
            m_matrix.figure("download + start", "fault to the message");
            qInfo().noquote() << QStringLiteral("figure: matrix: %1: download + start: shown \"%2\"")
                                     .arg(fault, toasts.seen().join(QLatin1Char('|')));
            m_matrix.recover();
            // The banner may have come from another screen's request while this download still waited:
            // then it goes on by itself once the network is back; otherwise the card's button starts it.
            QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(status()) || ((card = mine->cardFor(kDemo)) &&
                                                                        card->downloadButton()->isVisible() &&
                                                                        card->downloadButton()->isEnabled() &&
                                                                        !holds<UpdatingStatus>(status())),
                                     FaultMatrix::kStepMs);
            if (!holds<RunningStatus>(status()))
                QTest::mouseClick(card->downloadButton(), Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(holds<RunningStatus>(status()), FaultMatrix::kStepMs);
        m_matrix.figure("download + start",
                        fails ? "recovery to a working screen" : "fault to a working screen");
        if (fault == QLatin1String("cut"))
            QVERIFY(m_matrix.proxy->tunnelsCut() >= 2);
    }

    // The QR code of a membership order shows; the network fails while the user pays. The status poll
    // keeps asking through the fault (the offline banner shows meanwhile) and the page says "支付成功"
    // once the client hears of the payment.
    void membershipPayment_data() { FaultMatrix::addRows(); }
    void membershipPayment() {
        QFETCH(QString, fault);
        QString error;
        QVERIFY2(m_matrix.start(fault, true, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        fx.navigator()->resetTo(QStringLiteral("/membership"));
        MembershipPage* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = fx.app->window()->findChild<MembershipPage*>()),
                                 FaultMatrix::kStepMs);
        MemberPurchase& purchase = fx.services->commerce->memberPurchase();
        QTRY_VERIFY_WITH_TIMEOUT(page->qrArea()->qrView() && !page->qrArea()->qrView()->text().isEmpty(),
                                 FaultMatrix::kStepMs);
        const QString paymentId = purchase.state().payment.paymentId.value_or(QString());
        QVERIFY(!paymentId.isEmpty());

        m_matrix.inject();
        QVERIFY(fx.server.markPaymentPaid(paymentId));
        if (m_matrix.fails()) {
            QTRY_VERIFY_WITH_TIMEOUT(m_matrix.offlineBannerShows(), FaultMatrix::kStepMs);
            m_matrix.figure("membership payment", "fault to the message");
            QCOMPARE(purchase.state().payment.status, PurchaseStatus::waiting);
            m_matrix.recover();
        }
        QTRY_VERIFY_WITH_TIMEOUT(FaultMatrix::showsText(page->qrArea(), QStringLiteral("支付成功")),
                                 FaultMatrix::kStepMs);
        m_matrix.figure("membership payment",
                        m_matrix.fails() ? "recovery to a working screen" : "fault to a working screen");
        QCOMPARE(purchase.state().payment.status, PurchaseStatus::paid);
        QTRY_VERIFY_WITH_TIMEOUT(!m_matrix.offlineBannerShows(), FaultMatrix::kStepMs);
    }

    // The update dialog's "立即更新" downloads the installer through the fault: it arrives and starts, or
    // the dialog shows its error and its "重试" works once the network is back.
    void updateDownload_data() { FaultMatrix::addRows(); }
    void updateDownload() {
        QFETCH(QString, fault);
        QString error;
        QVERIFY2(m_matrix.start(fault, false, &error), qPrintable(error));
        test::ClientRootFixture& fx = *m_matrix.fx;
        const QString installerFile = fx.dir.filePath(QStringLiteral("installer.exe"));
        {
            QFile file(installerFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray bytes(kInstallerBytes, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QVERIFY(fx.server.setInstallerFile(installerFile));
        fx.server.setClientUpdate(QStringLiteral("9.9.9"), 999999);

        ApiSettings settings;
        settings.baseUrl = fx.server.baseUrl().toString();
        settings.caFile = fx.server.caFilePath();
        UpdateTimings timings;
        timings.connectTimeoutMs = FaultMatrix::kTimeoutMs;
        timings.receiveTimeoutMs = FaultMatrix::kTimeoutMs;
        timings.exitDelayMs = 10;
        timings.downloadRetryWaitsMs = {};
        UpdateHttpClient http(settings, timings, UpdatePolicy{UpdateDelivery::SelfUpdate});
        UpdateCheckService check(http);
        auto installer = std::make_shared<RecordingInstaller>();
        int exits = 0;
        AppUpdater updater(
            http, installer, [&exits] { ++exits; }, fx.dir.filePath(QStringLiteral("update")));
        UpdateNotifier notifier(
            check, updater, fx.preferences.get(),
            UpdateClientInfo{UpdateClientInfo::defaultPlatform(), QStringLiteral("1.0.0"), 1});
        QVERIFY(QTest::qWaitForWindowExposed(fx.app->window()));
        UpdatePrompts::runManualCheck(fx.app->window(), &notifier);
        QPointer<UpdateDialog> dialog;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = fx.app->window()->findChild<UpdateDialog*>()) &&
                                     dialog->isVisible(),
                                 FaultMatrix::kStepMs);
        auto* primary = dialog->findChild<QPushButton*>(QStringLiteral("UpdatePrimary"));
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("UpdateError"));
        QVERIFY(primary && message);
        QCOMPARE(primary->text(), QStringLiteral("立即更新"));

        m_matrix.inject(kInstallerBytes * 2 / 5);
        QTest::mouseClick(primary, Qt::LeftButton);
        if (m_matrix.fails()) {
            QTRY_VERIFY_WITH_TIMEOUT(message->isVisible() && primary->text() == QStringLiteral("重试"),
                                     FaultMatrix::kStepMs);
            m_matrix.figure("update download", "fault to the message");
            qInfo().noquote() << QStringLiteral("figure: matrix: %1: update download: the dialog says \"%2\"")
                                     .arg(fault, message->text());
            QVERIFY(installer->started.isEmpty());
            m_matrix.recover();
            // The user's first "重试" after the network is back downloads and starts the installer.
            QTest::mouseClick(primary, Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(installer->started.size(), 1, FaultMatrix::kStepMs);
        m_matrix.figure("update download", m_matrix.fails() ? "recovery to the installer started"
                                                            : "fault to the installer started");
        QTRY_COMPARE_WITH_TIMEOUT(exits, 1, FaultMatrix::kStepMs);
        // The update objects of this test go before the window: so does their dialog.
        delete dialog.data();
    }

private:
    FaultMatrix m_matrix;
};

QTEST_MAIN(TestFaultMatrixTransfers)
#include "tst_fault_matrix_transfers.moc"
