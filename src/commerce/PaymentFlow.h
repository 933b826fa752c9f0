#pragma once

#include "commerce/PaymentFields.h"
#include "commerce/PurchaseEnvironment.h"

#include <QElapsedTimer>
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
// or resetting a payment cancels it on the server, which also ends its loop, and asks for its status
// once more so that a payment made just before is not lost.
class PaymentFlow : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<PaymentFields()>;
    using Writer = std::function<void(PaymentFields)>;

    PaymentFlow(PurchaseEnvironment& environment, Reader read, Writer write, QObject* parent = nullptr);

    // Held by a purchase while it creates its order and payment: it sets the status to creating and, when
    // the purchase ends (on any path), applies a selection that changed meanwhile.
    class Creation {
    public:
        ~Creation();
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;
        // The flow's generation when the purchase began: a purchase overtaken by a reset or by a new
        // choice is dropped.
        int generation() const { return m_generation; }

    private:
        friend class PaymentFlow;
        Creation(PaymentFlow* flow, int generation)
            : m_flow(flow)
            , m_generation(generation) {}
        QPointer<PaymentFlow> m_flow;
        int m_generation;
    };

    PurchaseEnvironment& environment() const { return m_env; }
    PaymentFields fields() const { return m_read(); }

    QCoro::Task<> loadPaymentMethods();
    // Loads the methods again unless they are loaded or loading: a failed or empty answer is retried when
    // a page shows the flow again.
    void ensurePaymentMethods();
    // Sets the status to creating for the life of the returned object.
    Creation beginCreation();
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
    // A new plan or duration. The amount shown and the amount a shown QR code charges must never differ:
    // a shown payment is cancelled at once (a browser method goes back to idle, a QR method shows that
    // a new code is coming and creates it after the debounce); a change while an order is being created
    // drops that order and creates a new one when its creation ends. Without a payment and with
    // `createWhenIdle`, a QR method creates one at once.
    void handleSelectionChange(const std::function<void()>& create, const std::function<void()>& store,
                               bool createWhenIdle = true);

    // Cancels the payment on the server and marks the flow cancelled, unless the status asked afterwards
    // says the user paid in the meantime (the server refuses such a cancel): then the flow is paid.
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
    // Asks for the status every poll interval, at most the configured number of times and no longer than
    // the poll deadline, however slow single queries are (a network outage). A timer of the flow paces
    // it, so no coroutine sleeps on past the flow; a newer payment takes the poll over.
    void pollPaymentStatus(const QString& paymentId);
    void scheduleNextPoll();
    QCoro::Task<> pollOnce();
    QCoro::Task<> onPaid();
    bool ownsWaiting(const QString& paymentId) const;
    // Writes `next`; a payment that leaves the state unfinished is cancelled on the server.
    void apply(PaymentFields next);
    // Cancels a payment nobody will pay any more, then asks for its status once: a payment the user paid
    // just before still ends in the paid state.
    void cancelOnServer(const QString& paymentId);
    static QCoro::Task<> settleCancelled(QPointer<PaymentFlow> flow, PurchaseEnvironment* environment,
                                         QString paymentId);
    // The replaced or cancelled payment `paymentId` was paid after all.
    QCoro::Task<> paidAfterCancel(const QString& paymentId);
    void creationEnded();
    void startDebounce(const std::function<void()>& action);

    PurchaseEnvironment& m_env;
    Reader m_read;
    Writer m_write;
    QTimer m_debounce;
    std::function<void()> m_debounced;
    // Payments the server already ended or that were cancelled: never cancelled (again).
    QSet<QString> m_finished;
    int m_generation = 0;
    // The create action of a choice made while an order was being created.
    std::function<void()> m_afterCreation;
    QTimer m_poll;
    // Since the poll of the current payment began: its deadline.
    QElapsedTimer m_pollClock;
    QString m_polledPayment;
    int m_pollsLeft = 0;
};

} // namespace tarnwick
