/*
 * Feeds arbitrary bytes, read as UTF-8, to the envelope decoder and then exercises whichever side
 * of the result came back. A decoded envelope is turned back into text and searched for its
 * payloads, while a failed decode has its error printed. No exception is caught, so one that
 * escapes ends the run as a finding.
 */
#include "link/StatusReportMessage.h"
#include "link/WSMessageEnvelope.h"

#include <QLoggingCategory>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    (void)quiet;
    const QString frame =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const tarnwick::EnvelopeDecodeResult result =
        tarnwick::WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(frame));
    if (result.ok()) {
        const auto& envelope = *result.envelope;
        (void)envelope.toJsonText();
        (void)envelope.errorPayload();
        (void)envelope.extractValidateResult();
        // The payload is optional, and the fixed time makes an input behave the same on each run.
        if (envelope.payload)
            (void)tarnwick::StatusReportMessage::fromWebSocketJson(*envelope.payload, 1'700'000'000'000);
    } else {
        (void)result.error->toString();
    }
    return 0;
}
