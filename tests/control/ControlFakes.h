/*
 * Replaces the surroundings of the assistant control with in-memory fakes that a test scripts
 * first and inspects afterwards. A test sets a failure, an answer, a queued result or a closed
 * gate, then drives the control. The calls that keep a record do so before they answer, so a
 * failed or held call still shows up in the lists and counters. Closing a gate stops a coroutine
 * halfway, which lets a test act on the control between two of its steps.
 */
#pragma once

#include "analytics/AnalyticsService.h"
#include "control/AssistantLink.h"
#include "control/ControlPresenter.h"
#include "control/ControlServices.h"
#include "core/Clock.h"
#include "core/SignalAwait.h"
#include "platform/SecureDataService.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <deque>

namespace tarnwick::test {

// Holds a fake call until released, so tests can overlap asynchronous steps.
class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    // Clearing closed before the signal matters: a resumed caller that comes to the gate again
    // passes straight through instead of waiting for a release that has already happened.
    void release() {
        closed = false;
        emit released();
    }
    // An open gate returns without suspending. A closed one is tested once, and the caller then
    // waits for the next released signal.
    QCoro::Task<> pass() {
        if (closed)
            co_await awaitSignal(this, &Gate::released);
    }
signals:
    void released();
};

class FakeLink final : public AssistantLink {
    Q_OBJECT
public:
    struct SentToken {
        QString assistantId;
        qint64 expiresAtMs;
        QString refreshToken;
        QString accessToken;
    };
    // False makes sendToken report a failed delivery, but the attempt is still appended to sent,
    // so sent.size() counts attempts and not successes.
    bool deliver = true;
    QList<SentToken> sent;

    QCoro::Task<bool> sendToken(QString assistantId, qint64 expiresAtMs, QString refreshToken,
                                QString accessToken) override {
        sent.append({assistantId, expiresAtMs, refreshToken, accessToken});
        co_return deliver;
    }
};

class FakeServices final : public ControlServices {
public:
    // Token issuance.
    Gate tokenGate;
    std::optional<Failure> tokenFailure;
    QList<std::pair<QString, bool>> tokenRequests; // id, forceNew
    // Goes up only after the gate and the failure check, so a failed request uses no number. The
    // first token issued is access-1 with refresh-1, the second access-2 with refresh-2.
    int tokenSerial = 0;

    // Start.
    bool simulateUpdate = false;
    std::optional<Failure> startFailure;
    QStringList started;
    // Goes up only when a launch succeeds: two starts in one test get pids 1000 and 1001.
    qint64 nextPid = 1000;

    // Update after a version mismatch.
    Gate updateGate;
    // Taken from the front, one per call. Once the queue is empty, each further check succeeds
    // with true.
    std::deque<Result<bool>> updateResults;
    int updateCalls = 0;

    // Delete.
    std::optional<Failure> deleteFailure;
    QList<std::pair<QString, AssistantControlStatus>> deleted;

    // For any id outside this set scriptDetail fails and isInUserList returns false.
    QSet<QString> userList{"a1", "a2"};
    int reloads = 0;
    QStringList droppedRecords;
    QStringList forceStopped;
    std::optional<Failure> forceStopFailure;
    // Empty by default, so a pid counts as dead until a test adds it, even one that startAssistant
    // has just handed out.
    QSet<qint64> alivePids;
    int livenessChecks = 0;
    QHash<qint64, int> livenessChecksByPid;
    const Clock* clock = nullptr;

    QCoro::Task<Result<SdkTokenData>> issueSdkToken(QString assistantId, bool forceNew) override {
        // Recorded ahead of the gate, so a test can count requests while the first one is still
        // held.
        tokenRequests.append({assistantId, forceNew});
        co_await tokenGate.pass();
        if (tokenFailure)
            co_return *tokenFailure;
        ++tokenSerial;
        co_return SdkTokenData{assistantId, QStringLiteral("access-%1").arg(tokenSerial),
                               QStringLiteral("refresh-%1").arg(tokenSerial),
                               QStringLiteral("2030-01-01T00:00:00Z")};
    }

    QCoro::Task<Result<ControlledProcess>> startAssistant(ScriptModel script,
                                                          UpdateCallbacks callbacks) override {
        started.append(script.id);
        // The four callbacks run synchronously and before the failure check, so a launch can both
        // report an update and fail.
        if (simulateUpdate) {
            callbacks.onUpdateStart();
            callbacks.onProgress(250, 1000);
            callbacks.onProgress(500, 1000);
            callbacks.onPhaseChange(UpdatePhase::installing);
        }
        if (startFailure)
            co_return *startFailure;
        co_return ControlledProcess{script.id, nextPid++,
                                    clock ? clock->now() : QDateTime::currentDateTime()};
    }

    QCoro::Task<VoidResult> deleteAssistant(QString assistantId, AssistantControlStatus status) override {
        deleted.append({assistantId, status});
        if (deleteFailure)
            co_return *deleteFailure;
        co_return VoidResult();
    }

    QCoro::Task<Result<bool>> checkAndUpdate(QString, UpdateCallbacks callbacks) override {
        ++updateCalls;
        // Reported ahead of the gate, so a test that closes it can look at the control in the
        // middle of an update.
        callbacks.onProgress(10, 100);
        co_await updateGate.pass();
        if (updateResults.empty())
            co_return true;
        Result<bool> next = updateResults.front();
        updateResults.pop_front();
        co_return next;
    }

    QCoro::Task<Result<ScriptModel>> scriptDetail(QString assistantId) override {
        if (!userList.contains(assistantId))
            co_return NotFoundFailure("辅助不存在");
        ScriptModel model;
        model.id = assistantId;
        model.name = QStringLiteral("辅助-") + assistantId;
        co_return model;
    }

    bool isInUserList(const QString& assistantId) const override { return userList.contains(assistantId); }
    void reloadUserList() override { ++reloads; }
    void dropProcessRecord(const QString& assistantId) override { droppedRecords.append(assistantId); }
    QCoro::Task<VoidResult> forceStop(QString assistantId) override {
        forceStopped.append(assistantId);
        if (forceStopFailure)
            co_return *forceStopFailure;
        co_return VoidResult();
    }
    // The overridden method is const, so the counters are raised through a const_cast. That is
    // valid as long as the object itself is not declared const. The time argument is ignored and
    // the pid alone decides.
    bool isProcessAlive(qint64 pid, std::optional<QDateTime>) const override {
        auto* self = const_cast<FakeServices*>(this);
        ++self->livenessChecks;
        ++self->livenessChecksByPid[pid];
        return alivePids.contains(pid);
    }
};

class FakePresenter final : public ControlPresenter {
public:
    QList<std::pair<ToastKind, QString>> toasts;
    QStringList confirmTexts;
    bool confirmAnswer = true;
    QList<UpdateFailureDialogRequest> failureDialogs;
    UpdateFailureChoice failureChoice = UpdateFailureChoice::Close;

    void showToast(ToastKind kind, QString text) override { toasts.append({kind, text}); }
    QCoro::Task<bool> confirmDelete(QString, QString text) override {
        confirmTexts.append(text);
        co_return confirmAnswer;
    }
    QCoro::Task<UpdateFailureChoice> showUpdateFailure(UpdateFailureDialogRequest request) override {
        failureDialogs.append(request);
        co_return failureChoice;
    }
    QStringList toastTexts() const {
        QStringList texts;
        for (const auto& t : toasts)
            texts.append(t.second);
        return texts;
    }
};

// Encrypted storage whose deletes silently do nothing, like a keyring that keeps an entry.
class StickySecureData final : public SecureDataService {
public:
    MemorySecureDataService inner;
    QCoro::Task<Result<std::optional<QString>>> read(QString key) override { return inner.read(key); }
    QCoro::Task<VoidResult> write(QString key, QString value) override { return inner.write(key, value); }
    // Reports success without touching inner, so a caller learns that the entry survived only by
    // reading it again.
    QCoro::Task<VoidResult> remove(QString) override { co_return VoidResult(); }
    QCoro::Task<Result<QMap<QString, QString>>> readAll() override { return inner.readAll(); }
};

// Captures every analytics event reported through the process-wide instance.
class AnalyticsRecorder final : public AnalyticsService {
    Q_OBJECT
public:
    // Grows across tests, because one recorder serves the whole run. The test class has to clear
    // it before each test.
    QList<std::pair<QString, QVariantMap>> events;

    QCoro::Task<> ensureInitialized() override { co_return; }
    void enqueueRawEvent(const AnalyticsEvent&) override {}
    QList<QVariantMap> named(const QString& name) const {
        QList<QVariantMap> found;
        for (const auto& e : events)
            if (e.first == name)
                found.append(e.second);
        return found;
    }

protected:
    void record(const QString& eventName, const QVariantMap& parameters) override {
        events.append({eventName, parameters});
    }
    void retire(AnalyticsService&) override {}
};

} // namespace tarnwick::test
