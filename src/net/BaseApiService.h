#pragma once

#include "core/Result.h"
#include "net/ApiClient.h"
#include "net/ApiErrorMessage.h"
#include "net/ApiRequest.h"
#include "net/ApiResponse.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace tarnwick {

// How a service words the error line of an unexpected reply: most services log
// "[<Tag>] <operation>失败异常", the account service "[<Tag>] <operation>异常".
enum class ApiLogStyle { FailedException, Exception };

// Turns a non-zero envelope code and its message into the service's failure.
using CodeConverter = std::function<Failure(qint64 code, const QString& message)>;
// Turns the envelope's "data" (absent when missing or null) into the service's value. Throws
// ApiDecodeError (or any std::exception) when a required key is missing or has the wrong type.
template <typename T> using DataDecoder = std::function<T(const std::optional<QJsonValue>& data)>;

// Base of every API service. `call` is the one calling convention: send through the transport, decode
// the envelope, map a non-zero code with the converter, decode "data" on success, map a transport error
// through ApiErrorHandler, and turn anything unexpected (non-object body, decode error) into a logged
// NetworkFailure "<operation>失败，请稍后重试". It never throws.
class BaseApiService {
public:
    explicit BaseApiService(ApiClient& client, ApiLogStyle logStyle = ApiLogStyle::FailedException);
    virtual ~BaseApiService() = default;

    ApiClient& client() const { return *m_client; }
    // False once the client is gone (the client is torn down while a call still waits on it).
    bool hasClient() const { return !m_client.isNull(); }
    ApiClient& transport() const { return *m_client; }

protected:
    template <typename T>
    QCoro::Task<Result<T>> call(ApiRequest request, DataDecoder<T> decoder, QString tag, QString operation,
                                CodeConverter converter = &convertCommonErrorCode) {
        const ApiLogStyle style = m_logStyle;
        auto envelope = co_await fetchEnvelope(m_client, std::move(request), tag, operation, style);
        if (envelope.isFailure())
            co_return *envelope.failure();
        const ApiResponse<QJsonValue>& response = envelope.value();
        if (response.code != 0)
            co_return converter(response.code, response.message);
        try {
            co_return Result<T>(decoder(response.data));
        } catch (const std::exception& e) {
            co_return unexpectedReply(tag, operation, QString::fromUtf8(e.what()), style);
        }
    }

    // For calls whose success carries nothing the caller needs ("data" is ignored).
    QCoro::Task<VoidResult> callVoid(ApiRequest request, QString tag, QString operation,
                                     CodeConverter converter = &convertCommonErrorCode);

    // The decoded envelope whatever its code, for services that read "message" or "code" themselves.
    // Transport errors and non-object bodies are mapped as in `call`.
    QCoro::Task<Result<ApiResponse<QJsonValue>>> callEnvelope(ApiRequest request, QString tag,
                                                              QString operation);

    // Logs "[<tag>] <operation>失败异常" (or "…异常") with `detail` and returns
    // NetworkFailure("<operation>失败，请稍后重试").
    static Failure unexpectedReply(const QString& tag, const QString& operation, const QString& detail,
                                   ApiLogStyle style);

private:
    static QCoro::Task<Result<ApiResponse<QJsonValue>>> fetchEnvelope(QPointer<ApiClient> client,
                                                                      ApiRequest request, QString tag,
                                                                      QString operation, ApiLogStyle style);

    QPointer<ApiClient> m_client;
    ApiLogStyle m_logStyle;
};

} // namespace tarnwick
