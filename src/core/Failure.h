/*
 * Describes a failure as one value type with a kind tag, so it can be returned, copied and
 * compared without subclasses. Callers normally build it through the inline functions at the end,
 * each of which fixes the kind and supplies defaults for the rest. Code that reacts to a failure
 * asks kind() or is(), while the message is ready to show.
 */
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace tarnwick {

// Every kind of failure that crosses a module boundary. Screens that react to the kind (not only
// the message) compare `Failure::kind()`.
enum class FailureKind {
    Server,
    Auth,
    Network,
    Validation,
    NotFound,
    Cache,
    Permission,
    Startup,
    Stop,
    Delete,
    Update,
    VersionCheck,
    FileCorrupted,
    Unknown,
    // Feedback and analytics failures have kinds of their own, so is(FailureKind::Network) is
    // false for a FeedbackNetwork failure; code that handles network trouble in general must test
    // for each.
    FeedbackNetwork,
    FeedbackRequest,
    FeedbackEndpointNotReady,
    AnalyticsNetwork,
    AnalyticsRequest,
    AnalyticsEndpointNotReady,
};

// A user-readable Chinese message with an optional numeric code. Immutable value; two failures are
// equal when kind, message and code are equal (the retry count of update failures is extra data).
class Failure {
public:
    // Must stay non-explicit: the functions below return a braced list, which would no longer
    // compile otherwise.
    Failure(FailureKind kind, QString message, std::optional<int> code = std::nullopt, int retryCount = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_code(code)
        , m_retryCount(retryCount) {}

    // There are only getters and no setters, so a failure changes only by assigning a whole new
    // one.
    FailureKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    std::optional<int> code() const { return m_code; }
    // Only meaningful for update failures: 0 outside the download retry loop, 3 when retries ran out.
    int retryCount() const { return m_retryCount; }

    bool is(FailureKind kind) const { return m_kind == kind; }

    friend bool operator==(const Failure& a, const Failure& b) {
        // Message text counts, so two failures of the same kind and code but different wording are
        // unequal. Use is() when only the kind matters.
        return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_code == b.m_code;
    }

    QString toString() const;

private:
    FailureKind m_kind;
    QString m_message;
    // Empty means that no code was given, which differs from every number, 0 and -1 included.
    std::optional<int> m_code;
    // Takes no part in equality or hashing, so a QSet keeps just one of two update failures that
    // differ only here.
    int m_retryCount;
};

// Declared in the namespace of Failure so that QHash and QSet find it by argument-dependent
// lookup. Any field added to operator== may be added here, but a field left out there must stay
// out here, or equal failures would hash differently.
size_t qHash(const Failure& failure, size_t seed = 0) noexcept;

// Constructors named after the failure kinds, so call sites read `return NetworkFailure("…");`.
inline Failure ServerFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Server, std::move(m), c};
}
inline Failure AuthFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Auth, std::move(m), c};
}
inline Failure NetworkFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Network, std::move(m), c};
}
inline Failure ValidationFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Validation, std::move(m), c};
}
inline Failure NotFoundFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::NotFound, std::move(m), c};
}
inline Failure CacheFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Cache, std::move(m), c};
}
// The default is the same number as AssistantErrorCodes::kForceOffline. Pass std::nullopt
// explicitly for a permission failure without a code.
inline Failure PermissionFailure(QString m, std::optional<int> c = 4003) {
    return {FailureKind::Permission, std::move(m), c};
}
inline Failure StartupFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Startup, std::move(m), c};
}
inline Failure StopFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Stop, std::move(m), c};
}
inline Failure DeleteFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Delete, std::move(m), c};
}
// The retry count comes before the code, unlike the plain message-and-code order of the others:
// UpdateFailure(m, 3) means three retries and no code, while UpdateFailure(m, 0, 5001) sets the
// code.
inline Failure UpdateFailure(QString m, int retryCount = 0, std::optional<int> c = {}) {
    return {FailureKind::Update, std::move(m), c, retryCount};
}
inline Failure VersionCheckFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::VersionCheck, std::move(m), c};
}
// Can be called without arguments; the default code equals AssistantErrorCodes::kChecksumFailed.
inline Failure FileCorruptedFailure(QString m = QStringLiteral("文件 MD5 校验失败，文件可能已损坏"),
                                    std::optional<int> c = 5002) {
    return {FailureKind::FileCorrupted, std::move(m), c};
}
inline Failure UnknownFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::Unknown, std::move(m), c};
}
inline Failure FeedbackNetworkFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::FeedbackNetwork, std::move(m), c};
}
inline Failure FeedbackRequestFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::FeedbackRequest, std::move(m), c};
}
inline Failure FeedbackEndpointNotReadyFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::FeedbackEndpointNotReady, std::move(m), c};
}
inline Failure AnalyticsNetworkFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::AnalyticsNetwork, std::move(m), c};
}
inline Failure AnalyticsRequestFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::AnalyticsRequest, std::move(m), c};
}
inline Failure AnalyticsEndpointNotReadyFailure(QString m, std::optional<int> c = {}) {
    return {FailureKind::AnalyticsEndpointNotReady, std::move(m), c};
}

} // namespace tarnwick
