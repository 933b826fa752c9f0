/*
 * Drives one purchase's payment from loading the methods, through creating and showing the
 * payment, to polling until it is paid, failed, timed out or cancelled. The state lives outside
 * and is read and written through two callbacks, with apply cancelling an unpaid payment whose id
 * is dropped. A generation counter marks purchases that a reset or a new choice has overtaken, and
 * m_finished holds the ids that are settled or being cancelled. Coroutines check after a wait that
 * the flow still exists and read the state afresh, because both can change meanwhile.
 */
#include "commerce/PaymentFlow.h"

#include "commerce/OrderRepository.h"
#include "core/AppLogger.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

PaymentFlow::PaymentFlow(PurchaseEnvironment& environment, Reader read, Writer write, QObject* parent)
    : QObject(parent)
    , m_env(environment)
    , m_read(std::move(read))
    , m_write(std::move(write)) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_env.timings.selectionDebounce);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // The action is taken out before it runs, so it can start a new debounce without having
        // that one erased afterwards.
        if (const auto action = std::exchange(m_debounced, nullptr))
            action();
    });
    // Single-shot: the next query is scheduled after the previous answer, so queries of one
    // payment do not overlap.
    m_poll.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, [this] { pollOnce(); });
}

// Compares the old and new payment ids before writing. Going from payment A to none or to B
// cancels A on the server, while a change of status under the same id does not. A paid payment is
// left alone.
void PaymentFlow::apply(PaymentFields next) {
    const PaymentFields current = m_read();
    if (current.paymentId && current.paymentId != next.paymentId && current.status != PurchaseStatus::paid)
        cancelOnServer(*current.paymentId);
    m_write(std::move(next));
}

namespace {
// What a paid purchase changes elsewhere; the environment outlives every flow.
QCoro::Task<> runSuccessHooks(PurchaseEnvironment& env) {
    if (env.history)
        env.history->markStale();
    if (env.reloadUserAssistants)
        env.reloadUserAssistants();
    if (env.refreshAccount)
        co_await env.refreshAccount();
}
} // namespace

// Tied to scope, so the end of a purchase is noticed on whichever path its coroutine returns.
PaymentFlow::Creation::~Creation() {
    if (m_flow)
        m_flow->creationEnded();
}

// The guard carries the current generation. createPayment compares such a number with m_generation
// to tell whether the purchase is still wanted.
PaymentFlow::Creation PaymentFlow::beginCreation() {
    setStatus(PurchaseStatus::creating);
    return Creation(this, m_generation);
}

void PaymentFlow::creationEnded() {
    if (!m_afterCreation || m_read().status != PurchaseStatus::creating)
        return;
    // Runs after the ending purchase has returned, so the new one does not start inside it.
    QTimer::singleShot(0, this, [this] {
        const auto create = std::exchange(m_afterCreation, nullptr);
        // The state is read again because a reset or cancel may have come in before the timer
        // fired; the queued purchase starts only if the status is still creating.
        PaymentFields next = m_read();
        if (!create || next.status != PurchaseStatus::creating)
            return;
        next.status = PurchaseStatus::idle;
        next.payMode = next.selectedIsQr() ? PaymentMode::qrCode : PaymentMode::unknown;
        apply(std::move(next));
        // Only a QR choice is created without being asked for; with a browser method the flow
        // stays idle.
        if (m_read().selectedIsQr())
            create();
    });
}

void PaymentFlow::cancelOnServer(const QString& paymentId) {
    if (m_finished.contains(paymentId))
        return;
    // Recorded before the request starts, so another state change cannot cancel the same payment
    // twice.
    m_finished.insert(paymentId);
    settleCancelled(this, &m_env, paymentId);
}

// May outlive the flow, hence the guarded pointer, the separate environment and the id held by
// value. The status is asked after the cancel because the user may have paid in the meantime.
QCoro::Task<> PaymentFlow::settleCancelled(QPointer<PaymentFlow> flow, PurchaseEnvironment* environment,
                                           QString paymentId) {
    // A failed cancel leaves a payment the server times out by itself; a refused one was paid.
    co_await environment->orders->cancelPayment(paymentId);
    const auto status = co_await environment->orders->getPaymentStatus(paymentId);
    if (status.isFailure() || !status.value().isPaid())
        co_return;
    if (flow) {
        co_await flow->paidAfterCancel(paymentId);
        co_return;
    }
    // The purchase screen is gone; the account and the lists still learn of the purchase.
    co_await runSuccessHooks(*environment);
}

// The money has been taken, so the purchase counts as paid despite the cancel. Raising the
// generation and clearing the queued actions stops any replacement from being created. If a newer
// unpaid payment B is on screen when A proves paid, putting A's id back makes apply cancel B.
QCoro::Task<> PaymentFlow::paidAfterCancel(const QString& paymentId) {
    ++m_generation;
    m_afterCreation = nullptr;
    m_debounce.stop();
    m_debounced = nullptr;
    PaymentFields next = m_read();
    if (next.status == PurchaseStatus::paid)
        co_return;
    next.status = PurchaseStatus::paid;
    next.paymentId = paymentId;
    next.errorMessage.reset();
    apply(std::move(next));
    co_await onPaid();
}

void PaymentFlow::setStatus(PurchaseStatus status, std::optional<QString> errorMessage) {
    PaymentFields next = m_read();
    next.status = status;
    next.errorMessage = std::move(errorMessage);
    apply(std::move(next));
}

// Changes the selection alone; an existing payment is dealt with by handlePaymentMethodChange.
void PaymentFlow::selectMethod(const PaymentMethodItem& method) {
    PaymentFields next = m_read();
    next.selectedMethod = method;
    apply(std::move(next));
}

QCoro::Task<> PaymentFlow::loadPaymentMethods() {
    QPointer<PaymentFlow> self(this);
    {
        PaymentFields next = m_read();
        next.isLoadingMethods = true;
        next.loadMethodsError.reset();
        apply(std::move(next));
    }
    const auto result = co_await m_env.orders->getPaymentMethods();
    if (!self)
        co_return;
    PaymentFields next = m_read();
    next.isLoadingMethods = false;
    if (result.isFailure()) {
        AppLogger::error(QStringLiteral("[支付] 加载支付方式失败: %1").arg(result.failure()->message()));
        next.loadMethodsError = QStringLiteral("支付方式加载失败，请稍后重试");
        apply(std::move(next));
        co_return;
    }
    QList<PaymentMethodItem> usable;
    // Methods that are neither QR nor browser are left out, since the flow has no way to present
    // them.
    for (const PaymentMethodItem& m : result.value())
        if (m.isEnabled && (m.isQrCode() || m.isBrowser()))
            usable << m;
    if (usable.isEmpty()) {
        next.loadMethodsError = QStringLiteral("暂无可用的支付方式");
        apply(std::move(next));
        co_return;
    }
    next.availableMethods = usable;
    next.selectedMethod = usable.first();
    apply(std::move(next));
}

// Retries after an error or an empty list. loadPaymentMethods sets the loading flag before it
// first waits, so quick repeated calls start one load.
void PaymentFlow::ensurePaymentMethods() {
    const PaymentFields current = m_read();
    if (!current.isLoadingMethods && (current.loadMethodsError || current.availableMethods.isEmpty()))
        loadPaymentMethods();
}

// The generation is checked twice: before sending, so an overtaken purchase creates nothing, and
// after the answer, when an unwanted payment already exists and has to be cancelled. A purchase
// begun at generation 3 is dropped once a new choice has raised the counter to 4.
QCoro::Task<> PaymentFlow::createPayment(CreatePaymentRequest request, QString logTag, int generation) {
    QPointer<PaymentFlow> self(this);
    if (generation != m_generation)
        co_return;
    const auto result = co_await m_env.orders->createPayment(std::move(request));
    if (!self)
        co_return;
    if (generation != m_generation) {
        // Reset or replaced while the payment was being created: nobody will pay this one.
        if (result.isSuccess())
            cancelOnServer(result.value().paymentId);
        co_return;
    }
    if (result.isFailure()) {
        const QString message = result.failure()->message();
        AppLogger::error(QStringLiteral("%1 创建支付失败: %2").arg(logTag, message));
        fail(QStringLiteral("创建支付失败: ") + message);
        co_return;
    }
    co_await handlePaymentResponse(result.value());
}

// Returns true once polling has begun, and false when the answer cannot be shown or the flow is
// gone. An answer lacking its QR text or link is refused before the state is set to waiting.
QCoro::Task<bool> PaymentFlow::handlePaymentResponse(CreatePaymentResponse response) {
    QPointer<PaymentFlow> self(this);
    PaymentFields next = m_read();
    switch (response.paymentMode()) {
    case PaymentMode::qrCode:
        if (!response.qrCode || response.qrCode->isEmpty()) {
            fail(QStringLiteral("创建支付失败：未获取到支付二维码"));
            co_return false;
        }
        next.status = PurchaseStatus::waiting;
        next.errorMessage.reset();
        next.paymentId = response.paymentId;
        next.qrCodeUrl = *response.qrCode;
        next.browserPayUrl.reset();
        next.payMode = PaymentMode::qrCode;
        apply(std::move(next));
        break;
    case PaymentMode::browser: {
        const auto url = response.browserPayUrl();
        if (!url || url->isEmpty()) {
            fail(QStringLiteral("创建支付失败：未获取到支付链接"));
            co_return false;
        }
        next.status = PurchaseStatus::waiting;
        next.errorMessage.reset();
        next.paymentId = response.paymentId;
        next.qrCodeUrl.reset();
        next.browserPayUrl = *url;
        next.payMode = PaymentMode::browser;
        apply(std::move(next));
        // Waiting is written before the browser opens, so a failure to open it replaces that
        // status and is not overwritten by it.
        co_await launchBrowserPayment(*url);
        if (!self)
            co_return false;
        break;
    }
    case PaymentMode::unknown:
        fail(QStringLiteral("不支持的支付方式"));
        co_return false;
    }
    pollPaymentStatus(response.paymentId);
    co_return true;
}

QCoro::Task<> PaymentFlow::launchBrowserPayment(QString url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || !m_env.openBrowser || !m_env.openBrowser(parsed))
        fail(QStringLiteral("无法打开浏览器"));
    co_return;
}

// Polling acts on an answer only while this holds, so a late answer for a replaced or cancelled
// payment changes nothing.
bool PaymentFlow::ownsWaiting(const QString& paymentId) const {
    const PaymentFields current = m_read();
    return current.paymentId == paymentId && current.status == PurchaseStatus::waiting;
}

// There is one timer and one polled id, so a new payment takes over from the previous one. With no
// attempts configured, the wait ends at once as a time-out.
void PaymentFlow::pollPaymentStatus(const QString& paymentId) {
    m_polledPayment = paymentId;
    m_pollsLeft = m_env.timings.maxPollAttempts;
    m_pollClock.start();
    if (m_pollsLeft > 0)
        scheduleNextPoll();
    else if (ownsWaiting(paymentId))
        fail(QStringLiteral("支付超时，请重试"));
}

void PaymentFlow::scheduleNextPoll() {
    // Query n is due n intervals after the start: a query that took long (a network time-out) is
    // followed by the next one at once instead of an interval later, so slow queries never stretch the
    // whole wait beyond its deadline.
    const qint64 intervalMs = m_env.timings.pollInterval.count();
    // With an interval of 3000 ms and two queries done, the third is due at 9000 ms: at 7000 ms
    // elapsed the timer waits 2000 ms, at 9500 ms it fires at once.
    const int done = m_env.timings.maxPollAttempts - m_pollsLeft;
    const qint64 dueMs = intervalMs * (done + 1);
    m_poll.start(static_cast<int>(std::max<qint64>(0, dueMs - m_pollClock.elapsed())));
}

QCoro::Task<> PaymentFlow::pollOnce() {
    QPointer<PaymentFlow> self(this);
    const QString paymentId = m_polledPayment;
    if (!ownsWaiting(paymentId))
        co_return;
    --m_pollsLeft;
    const auto result = co_await m_env.orders->getPaymentStatus(paymentId);
    // A cancel under way takes the payment over; its own status query decides.
    if (!self || !ownsWaiting(paymentId) || m_polledPayment != paymentId)
        co_return;
    if (result.isSuccess()) {
        const PaymentStatusResponse& status = result.value();
        if (status.isPaid()) {
            m_finished.insert(paymentId);
            setStatus(PurchaseStatus::paid);
            co_await onPaid();
            co_return;
        }
        if (status.isFailed()) {
            m_finished.insert(paymentId);
            fail(status.failureReason.isEmpty() ? QStringLiteral("支付失败") : status.failureReason);
            co_return;
        }
    }
    // A failed query is not a failed payment; it uses up an attempt and polling goes on. The wait
    // ends when the attempts or the deadline run out, and the id is not put in m_finished then, so
    // dropping it later still cancels it on the server.
    if (m_pollsLeft > 0 && m_pollClock.elapsed() < m_env.timings.pollDeadline.count())
        scheduleNextPoll();
    else
        fail(QStringLiteral("支付超时，请重试"));
}

QCoro::Task<> PaymentFlow::onPaid() {
    // The environment outlives every flow, so nothing of this object is touched after the wait.
    PurchaseEnvironment& env = m_env;
    co_await runSuccessHooks(env);
}

// Reaches the paid state and its follow-up work without creating or polling a payment.
QCoro::Task<> PaymentFlow::completeWithoutPayment() {
    setStatus(PurchaseStatus::paid);
    co_await onPaid();
}

// A further call within the quiet period replaces the action and restarts the timer, so a burst of
// changes leads to one new payment.
void PaymentFlow::startDebounce(const std::function<void()>& action) {
    m_debounced = action;
    m_debounce.start();
}

// Without a payment there is nothing to replace. For a QR method the present payment stays until
// the quiet period ends; for a browser method it is dropped and no new one is queued.
void PaymentFlow::handlePaymentMethodChange(const std::function<void()>& recreate) {
    m_debounce.stop();
    m_debounced = nullptr;
    const PaymentFields current = m_read();
    if (!current.hasPayment())
        return;
    if (current.selectedIsQr())
        startDebounce(recreate);
    else if (current.selectedIsBrowser())
        clearPaymentFields();
}

void PaymentFlow::handleSelectionChange(const std::function<void()>& create,
                                        const std::function<void()>& store, bool createWhenIdle) {
    store();
    // Read before the timer is stopped: while a replacement is due the payment id is already gone,
    // and without this flag the change would look like one with no purchase under way.
    const bool replacementPending = m_debounce.isActive();
    m_debounce.stop();
    m_debounced = nullptr;
    const PaymentFields current = m_read();
    if (current.status == PurchaseStatus::creating) {
        // The order under way is for the old choice: it is dropped when it comes back.
        ++m_generation;
        // Creation's destructor leads to creationEnded, which runs this. Several changes during
        // one creation keep the latest action.
        m_afterCreation = create;
        return;
    }
    if (!current.hasPayment() && !replacementPending) {
        if (createWhenIdle && current.status == PurchaseStatus::idle && current.selectedIsQr())
            create();
        return;
    }
    if (current.selectedIsBrowser()) {
        clearPaymentFields();
        return;
    }
    // The shown code charges the old amount: it goes now, and the new one follows the quiet period.
    ++m_generation;
    PaymentFields next = current;
    next.status = PurchaseStatus::idle;
    next.payMode = PaymentMode::qrCode;
    next.paymentId.reset();
    next.qrCodeUrl.reset();
    next.browserPayUrl.reset();
    next.errorMessage.reset();
    apply(std::move(next));
    startDebounce(create);
}

QCoro::Task<> PaymentFlow::cancelPaymentFlow() {
    QPointer<PaymentFlow> self(this);
    PurchaseEnvironment& env = m_env;
    const PaymentFields current = m_read();
    if (current.paymentId && !m_finished.contains(*current.paymentId)) {
        const QString paymentId = *current.paymentId;
        m_finished.insert(paymentId);
        if (m_polledPayment == paymentId) {
            // Stopping the timer does not recall a query already sent; clearing the polled id
            // makes pollOnce discard its answer.
            m_poll.stop();
            m_polledPayment.clear();
        }
        co_await env.orders->cancelPayment(paymentId);
        if (!self)
            co_return;
        // The server refuses to cancel a payment the user has just made; its status tells.
        const auto status = co_await env.orders->getPaymentStatus(paymentId);
        // If another payment has taken its place during the wait, the state belongs to that one
        // and is left as it is.
        if (!self || m_read().paymentId != paymentId)
            co_return;
        if (status.isSuccess() && status.value().isPaid()) {
            co_await paidAfterCancel(paymentId);
            co_return;
        }
    }
    setStatus(PurchaseStatus::cancelled);
}

// Returns to idle and forgets any queued purchase. Raising the generation makes createPayment drop
// a payment still being created, and apply cancels an unpaid one that is shown.
void PaymentFlow::resetPayment() {
    ++m_generation;
    m_afterCreation = nullptr;
    PaymentFields next = m_read();
    next.status = PurchaseStatus::idle;
    next.payMode = PaymentMode::unknown;
    next.paymentId.reset();
    next.qrCodeUrl.reset();
    next.browserPayUrl.reset();
    next.errorMessage.reset();
    apply(std::move(next));
}

// Like resetPayment, but the error message stays.
void PaymentFlow::clearPaymentFields() {
    ++m_generation;
    m_afterCreation = nullptr;
    PaymentFields next = m_read();
    next.status = PurchaseStatus::idle;
    next.payMode = PaymentMode::unknown;
    next.paymentId.reset();
    next.qrCodeUrl.reset();
    next.browserPayUrl.reset();
    apply(std::move(next));
}

// Drops the payment but keeps the status, the error message and any purchase queued in
// m_afterCreation.
void PaymentFlow::discardPayment() {
    ++m_generation;
    PaymentFields next = m_read();
    next.payMode = PaymentMode::unknown;
    next.paymentId.reset();
    next.qrCodeUrl.reset();
    next.browserPayUrl.reset();
    apply(std::move(next));
}

} // namespace tarnwick
