#pragma once

#include "commerce/PaymentFields.h"
#include "commerce/PurchaseEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

namespace tarnwick {

// The payment machinery every purchase holder shares: the method list, creating a payment for an
// order, QR or browser payment, polling the status, the selection debounce, cancelling and resetting.
// It reads and writes the payment part of its host's state through the two accessors.
//
// A status loop writes only while the state still shows its own payment waiting; replacing, cancelling
// or resetting a payment cancels it on the server, which also ends its loop.
class PaymentFlow : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<PaymentFields()>;
    using Writer = std::function<void(PaymentFields)>;

    PaymentFlow(PurchaseEnvironment& environment, Reader read, Writer write, QObject* parent = nullptr);

    PurchaseEnvironment& environment() const { return m_env; }
    PaymentFields fields() const { return m_read(); }

    QCoro::Task<> loadPaymentMethods();
    // Creates the payment and hands the answer on; failures become the failed state. `generation` is
    // the flow's generation when the purchase began: a purchase overtaken by a reset is dropped.
    QCoro::Task<> createPayment(CreatePaymentRequest request, QString logTag, int generation);
    // False when the answer cannot be used (no QR text, no page, unknown mode).
    QCoro::Task<bool> handlePaymentResponse(CreatePaymentResponse response);
    QCoro::Task<> launchBrowserPayment(QString url);
    // The purchase needed no payment: paid, then the success hook.
    QCoro::Task<> completeWithoutPayment();

    // After the host stored a new method: a QR method replaces a shown payment after the debounce, a
    // browser method drops it at once.
    void handlePaymentMethodChange(const std::function<void()>& recreate);
    // A new plan or duration: without a payment a QR method creates one at once; with one, a browser
    // method drops it and a QR method replaces it after the debounce.
    void handleSelectionChange(const std::function<void()>& create, const std::function<void()>& store);

    QCoro::Task<> cancelPaymentFlow();
    // Back to idle for a new attempt ("重新购买").
    void resetPayment();
    // Idle, mode unknown, no payment id, QR text or page.
    void clearPaymentFields();
    // Drops the payment id, QR text and page and the mode, keeping the status (a new payment follows).
    void discardPayment();

    // Sets the status (and the message of a failure).
    void setStatus(PurchaseStatus status, std::optional<QString> errorMessage = std::nullopt);
    void fail(const QString& message) { setStatus(PurchaseStatus::failed, message); }
    void selectMethod(const PaymentMethodItem& method);

    // Counts changes that make a payment being created obsolete (reset, clear, discard).
    int generation() const { return m_generation; }

private:
    // Asks for the status every poll interval, at most the configured number of times. A timer of the
    // flow paces it, so no coroutine sleeps on past the flow; a newer payment takes the poll over.
    void pollPaymentStatus(const QString& paymentId);
    QCoro::Task<> pollOnce();
    QCoro::Task<> onPaid();
    bool ownsWaiting(const QString& paymentId) const;
    // Writes `next`; a payment that leaves the state unfinished is cancelled on the server.
    void apply(PaymentFields next);
    void cancelOnServer(const QString& paymentId);
    void startDebounce(const std::function<void()>& action);

    PurchaseEnvironment& m_env;
    Reader m_read;
    Writer m_write;
    QTimer m_debounce;
    std::function<void()> m_debounced;
    // Payments the server already ended or that were cancelled: never cancelled (again).
    QSet<QString> m_finished;
    int m_generation = 0;
    QTimer m_poll;
    QString m_polledPayment;
    int m_pollsLeft = 0;
};

} // namespace tarnwick
