/*
 * Pins the wire format of the link by calling the message classes directly, with no socket or
 * server. Frames go in as text, bytes or parsed objects and come back as an envelope or as an
 * error with a code; written envelopes are compared as exact text. Envelope payloads are then read
 * as errors or validation results, and status reports are judged against a given time. A slot
 * ending in _data fills the rows, and the slot of the same name without that ending runs once per
 * row.
 */
#include "link/AssistantStatusMirror.h"
#include "link/ReconnectEvent.h"
#include "link/StatusReportMessage.h"
#include "link/WSMessageEnvelope.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarnwick;

namespace {

// Builds a frame whose payload is a chain of objects: nested(1) has the payload {"k":1}, nested(2)
// has {"k":{"k":1}}.
QString nested(int levels) {
    // The payload (depth 1) holds `levels` further objects; the innermost holds a number.
    QString text = QStringLiteral("{\"type\":\"HEARTBEAT\",\"timestamp\":1,\"payload\":");
    for (int i = 0; i < levels; ++i)
        text += QStringLiteral("{\"k\":");
    text += QStringLiteral("1");
    // One brace more than there are levels, since the envelope's own object has to be closed too.
    text += QString(levels + 1, QLatin1Char('}'));
    return text;
}

// A fixed "now" handed to the status parser, so that its age limits can be tested to the
// millisecond.
constexpr qint64 kNow = 1'700'000'000'000;

} // namespace

class TestWsProtocol : public QObject {
    Q_OBJECT
private slots:
    // An empty details cell means that the text is not compared for that row; the code is compared
    // in all rows.
    void decodingErrors_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("details");
        QTest::newRow("not json") << "{oops"
                                  << "WS_MSG_001"
                                  << "";
        QTest::newRow("array") << "[1,2]"
                               << "WS_MSG_001"
                               << "不支持的消息类型";
        QTest::newRow("string") << "\"text\""
                                << "WS_MSG_001"
                                << "";
        // With both keys absent the code is WS_MSG_002. As soon as a valid type is there, as in
        // the next row, the missing timestamp is reported as WS_MSG_004.
        QTest::newRow("no type, no timestamp") << "{\"a\":1}"
                                               << "WS_MSG_002"
                                               << "";
        QTest::newRow("no timestamp") << "{\"type\":\"STATUS\"}"
                                      << "WS_MSG_004"
                                      << "";
        QTest::newRow("numeric type") << "{\"type\":7,\"timestamp\":1}"
                                      << "WS_MSG_003"
                                      << "";
        // A null type counts as a type of the wrong kind, just like the number above, and not as a
        // missing one.
        QTest::newRow("null type") << "{\"type\":null,\"timestamp\":1}"
                                   << "WS_MSG_003"
                                   << "";
        QTest::newRow("string timestamp") << "{\"type\":\"STATUS\",\"timestamp\":\"1\"}"
                                          << "WS_MSG_004"
                                          << "";
        // A timestamp has to be a whole number; 1.5 is refused rather than rounded.
        QTest::newRow("fractional timestamp") << "{\"type\":\"STATUS\",\"timestamp\":1.5}"
                                              << "WS_MSG_004"
                                              << "";
        QTest::newRow("string seq") << "{\"type\":\"STATUS\",\"timestamp\":1,\"seq\":\"2\"}"
                                    << "WS_MSG_004"
                                    << "";
        QTest::newRow("numeric id") << "{\"type\":\"STATUS\",\"timestamp\":1,\"assistant_id\":5}"
                                    << "WS_MSG_004"
                                    << "";
        QTest::newRow("array payload") << "{\"type\":\"STATUS\",\"timestamp\":1,\"payload\":[]}"
                                       << "WS_MSG_004"
                                       << "";
        // One level more than nested(9), which depthTenPassesAndObjectsDecodeAlike() expects to
        // decode. Together the two pin the exact limit.
        QTest::newRow("depth 11") << nested(10) << "WS_MSG_001"
                                  << "JSON 嵌套深度超过限制 (10)";
    }
    void decodingErrors() {
        QFETCH(QString, frame);
        QFETCH(QString, code);
        QFETCH(QString, details);
        const EnvelopeDecodeResult result =
            WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(frame));
        QVERIFY(!result.ok());
        QCOMPARE(result.error->code, code);
        if (!details.isEmpty())
            QCOMPARE(result.error->details.value_or(QString()), details);
    }

    // An empty optional stands for no frame at all. It still yields a complete error, whose raw
    // message is the text "null", so that an error can be reported without a frame to quote.
    void missingFrameAndBinaryFrame() {
        const auto none = WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>());
        QCOMPARE(none.error->details.value_or(QString()), QStringLiteral("消息为空"));
        QCOMPARE(none.error->rawMessage, QStringLiteral("null"));
        // The length is given explicitly, so the array holds exactly the two bytes. Binary frames
        // get the same details text as a JSON array does in decodingErrors_data().
        const auto binary = WSMessageEnvelope::fromBinaryMessage(QByteArray("\x01\x02", 2));
        QCOMPARE(binary.error->code, QStringLiteral("WS_MSG_001"));
        QCOMPARE(binary.error->details.value_or(QString()), QStringLiteral("不支持的消息类型"));
    }

    void depthTenPassesAndObjectsDecodeAlike() {
        QVERIFY(WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(nested(9))).ok());
        // An object that is already parsed takes a different overload, which must apply the same
        // depth limit as the text path.
        const QJsonObject deep = QJsonDocument::fromJson(nested(10).toUtf8()).object();
        QCOMPARE(WSMessageEnvelope::fromWebSocketMessage(deep).error->code, QStringLiteral("WS_MSG_001"));
    }

    // An unfamiliar type name is not a decoding error: the envelope comes back with type Unknown,
    // and the caller decides what to do with it.
    void typeNamesAreCaseInsensitiveAndOthersUnknown_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("status") << "status" << int(WSMessageType::Status);
        QTest::newRow("HeartBeat") << "HeartBeat" << int(WSMessageType::Heartbeat);
        QTest::newRow("error") << "error" << int(WSMessageType::Error);
        QTest::newRow("token") << "TOKEN" << int(WSMessageType::Token);
        QTest::newRow("ping") << "PING" << int(WSMessageType::Unknown);
    }
    void typeNamesAreCaseInsensitiveAndOthersUnknown() {
        QFETCH(QString, type);
        QFETCH(int, expected);
        const auto result = WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(
            QStringLiteral("{\"type\":\"%1\",\"timestamp\":5,\"seq\":null}").arg(type)));
        QVERIFY(result.ok());
        QCOMPARE(int(result.envelope->type), expected);
        QCOMPARE(result.envelope->timestamp, 5);
        // The frame carries "seq":null, which reads as no sequence number, whereas a seq of the
        // wrong type such as "2" fails the decoding.
        QVERIFY(!result.envelope->seq);
    }

    void formatExceptionText() {
        // Longer than the 100 characters that toString() quotes, so the expected text ends the raw
        // message with "...".
        const QString raw = QString(150, QLatin1Char('x'));
        const WSMessageFormatException e(QStringLiteral("WS_MSG_001"), QStringLiteral("消息 JSON 解析失败"),
                                         raw, QStringLiteral("Valid JSON"), QStringLiteral("Invalid JSON"),
                                         QStringLiteral("消息为空"));
        QCOMPARE(e.toString(),
                 QStringLiteral("[WS_MSG_001] 消息 JSON 解析失败 (原始错误: 消息为空) (原始消息: ") +
                     raw.left(100) + QStringLiteral("...) (预期格式: Valid JSON) (实际格式: Invalid JSON)"));
        // The base class prints only code and message, with no empty brackets for the parts it
        // lacks.
        QCOMPARE(WSException(QStringLiteral("C"), QStringLiteral("m")).toString(), QStringLiteral("[C] m"));
    }

    // Compares text and not parsed objects, because QJsonObject keeps its keys sorted and would
    // hide a change in the written order. The case of the type counts as well: the client
    // heartbeat is written in lower case, the other frames in upper case.
    void writtenFramesKeepKeyOrder() {
        QCOMPARE(WSMessageEnvelope::clientHeartbeatText(QStringLiteral("a1"), 42),
                 QStringLiteral("{\"type\":\"heartbeat\",\"timestamp\":42,\"assistant_id\":\"a1\","
                                "\"payload\":{\"state\":\"running\"}}"));
        const WSMessageEnvelope command = WSMessageEnvelope::createCommand(
            QStringLiteral("a1"), QStringLiteral("DELETE"), 3, QStringLiteral("CLIENT"), 42);
        QCOMPARE(command.toJsonText(),
                 QStringLiteral(
                     "{\"type\":\"COMMAND\",\"timestamp\":42,\"seq\":3,\"assistant_id\":\"a1\","
                     "\"payload\":{\"command\":\"STOP\",\"reason\":\"DELETE\",\"source\":\"CLIENT\"}}"));
        // The expiry does not fit in 32 bits, so it shows that the value stays a 64-bit integer.
        // Decoding the written text must give back an equal envelope, sequence number and payload
        // included.
        const WSMessageEnvelope token = WSMessageEnvelope::createToken(
            QStringLiteral("a1"), 9'000'000'000'000, QStringLiteral("r"), 4, QStringLiteral("t"), 42);
        const auto decoded =
            WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(token.toJsonText()));
        QVERIFY(decoded.ok());
        QCOMPARE(*decoded.envelope, token);
        QCOMPARE(token.payload->value("expires_at").toInteger(), 9'000'000'000'000);
        // With only type and timestamp set, the optional keys are left out altogether and not
        // written as null.
        WSMessageEnvelope bare;
        bare.type = WSMessageType::Heartbeat;
        bare.timestamp = 1;
        QCOMPARE(bare.toJsonText(), QStringLiteral("{\"type\":\"HEARTBEAT\",\"timestamp\":1}"));
    }

    // In the code column -1 stands for "no code", which the runner gets by giving an absent code
    // that value. No row may therefore use -1 as a real code.
    void errorPayloadFallbacks_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        QTest::newRow("typed") << "{\"error\":\"boom\",\"error_code\":1003}"
                               << "boom" << 1003;
        QTest::newRow("code as text") << "{\"error\":\"boom\",\"error_code\":\"2001\"}"
                                      << "boom" << 2001;
        // A code that is no number is dropped, but the error text beside it survives.
        QTest::newRow("unparsable code") << "{\"error\":\"boom\",\"error_code\":\"x\"}"
                                         << "boom" << -1;
        // An error that is not a string is turned into text, not discarded: 12 becomes "12", and
        // the object in the next row becomes compact JSON.
        QTest::newRow("error as number") << "{\"error\":12,\"error_code\":1}"
                                         << "12" << 1;
        QTest::newRow("error as object") << "{\"error\":{\"a\":1}}"
                                         << "{\"a\":1}" << -1;
        QTest::newRow("missing") << "{}"
                                 << "未知错误" << -1;
    }
    void errorPayloadFallbacks() {
        QFETCH(QString, payload);
        QFETCH(QString, error);
        QFETCH(int, code);
        WSMessageEnvelope envelope;
        envelope.type = WSMessageType::Error;
        envelope.payload = QJsonDocument::fromJson(payload.toUtf8()).object();
        const LinkErrorPayload read = envelope.errorPayload();
        QCOMPARE(read.error, error);
        QCOMPARE(read.errorCode.value_or(-1), code);
    }

    // The payload stays the same and only the type changes, so the second check proves that the
    // type decides and not the presence of the key.
    void validateResultOnlyFromStatus() {
        WSMessageEnvelope envelope;
        envelope.type = WSMessageType::Status;
        envelope.payload =
            QJsonObject{{"validate_result", QJsonObject{{"error", QJsonObject{{"code", 2001}}}}}};
        QVERIFY(envelope.extractValidateResult());
        envelope.type = WSMessageType::Heartbeat;
        QVERIFY(!envelope.extractValidateResult());
    }

    void statusReportAcceptance_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("accepted");
        const auto at = [](qint64 ts) {
            return QStringLiteral("{\"assistant_id\":\"a\",\"state\":\"RUNNING\",\"timestamp\":%1}").arg(ts);
        };
        // Both limits are inclusive. 24 h is 24 * 3600 * 1000 = 86'400'000 ms and still passes,
        // one more millisecond does not; ahead of the clock the edge is 5 * 60 * 1000 = 300'000
        // ms.
        QTest::newRow("exactly 24 h old") << at(kNow - 86'400'000) << true;
        QTest::newRow("24 h + 1 ms old") << at(kNow - 86'400'001) << false;
        QTest::newRow("exactly 5 min ahead") << at(kNow + 300'000) << true;
        QTest::newRow("5 min + 1 ms ahead") << at(kNow + 300'001) << false;
        QTest::newRow("no timestamp") << "{\"assistant_id\":\"a\",\"state\":\"RUNNING\"}" << false;
        QTest::newRow("lower-case state")
            << QStringLiteral("{\"assistant_id\":\"a\",\"state\":\"running\",\"timestamp\":%1}").arg(kNow)
            << true;
        QTest::newRow("unknown state")
            << QStringLiteral("{\"assistant_id\":\"a\",\"state\":\"DANCING\",\"timestamp\":%1}").arg(kNow)
            << false;
        QTest::newRow("empty id")
            << QStringLiteral("{\"assistant_id\":\"\",\"state\":\"RUNNING\",\"timestamp\":%1}").arg(kNow)
            << false;
        QTest::newRow("no state") << QStringLiteral("{\"assistant_id\":\"a\",\"timestamp\":%1}").arg(kNow)
                                  << false;
        // A duration of the wrong type rejects the whole report, while an absent one reads as 0,
        // as statusReportFieldsAndRoundTrip() shows.
        QTest::newRow("duration as text")
            << QStringLiteral(
                   "{\"assistant_id\":\"a\",\"state\":\"RUNNING\",\"timestamp\":%1,\"duration\":\"5\"}")
                   .arg(kNow)
            << false;
        // The nested object is checked as well: a malformed validate_result is not skipped but
        // costs the report its acceptance.
        QTest::newRow("validate error not an object")
            << QStringLiteral("{\"assistant_id\":\"a\",\"state\":\"RUNNING\",\"timestamp\":%1,"
                              "\"validate_result\":{\"error\":\"x\"}}")
                   .arg(kNow)
            << false;
    }
    void statusReportAcceptance() {
        QFETCH(QString, report);
        QFETCH(bool, accepted);
        const QJsonObject json = QJsonDocument::fromJson(report.toUtf8()).object();
        QCOMPARE(StatusReportMessage::fromWebSocketJson(json, kNow).has_value(), accepted);
    }

    // Session id and duration are left out of the input to show their defaults, an empty string
    // and 0. The state is given in lower case, and the error code comes from
    // validate_result.error.code.
    void statusReportFieldsAndRoundTrip() {
        const QJsonObject json{
            {"assistant_id", "a"}, {"state", "stopped"},
            {"timestamp", kNow},   {"reason", "SCRIPT_CRASH"},
            {"process_id", 4242},  {"validate_result", QJsonObject{{"error", QJsonObject{{"code", 2001}}}}}};
        const auto report = StatusReportMessage::fromWebSocketJson(json, kNow);
        QVERIFY(report);
        QCOMPARE(report->state, PurpleState::Stopped);
        QCOMPARE(report->sessionId, QString());
        QCOMPARE(report->duration, 0);
        QCOMPARE(report->reason.value_or(QString()), QStringLiteral("SCRIPT_CRASH"));
        QCOMPARE(report->processId.value_or(0), 4242);
        QCOMPARE(report->validateErrorCode.value_or(0), 2001);
        // The written report must pass the same acceptance rules again and compare equal, so
        // toJson() may not drop or rename a field that the parser reads.
        QCOMPARE(StatusReportMessage::fromWebSocketJson(report->toJson(), kNow), report);
    }

    void reconnectEventsAndMirror() {
        // Mind the argument order: the time of the clean-up comes first and ends up in regainedAt,
        // the time of the loss comes second. 200 and 100 are chosen so that a swap shows.
        const ReconnectEvent cleaned = ReconnectEvent::deadConnectionCleaned("a", 200, 100);
        QCOMPARE(cleaned.regainedAt.value_or(0), 200);
        QCOMPARE(cleaned.disconnectedAt, 100);
        QCOMPARE(cleaned.reason, QStringLiteral("90s_dead_connection"));
        QCOMPARE(
            ReconnectEvent::heartbeatTimeout("a", 1).toString(),
            QStringLiteral("ReconnectEvent(assistantId: a, eventType: heartbeatTimeout, disconnectedAt: 1, "
                           "regainedAt: null, reason: 60s_silence)"));
        QVERIFY(ReconnectEvent::regained("a", 1, 2) == ReconnectEvent::regained("a", 1, 2));
        // Differs from the line above only in the last time, so equality has to include it.
        QVERIFY(!(ReconnectEvent::regained("a", 1, 2) == ReconnectEvent::regained("a", 1, 3)));

        AssistantStatusMirror mirror;
        mirror.state = PurpleState::Running;
        mirror.sessionId = "s";
        // The mirror itself stays as it was; copyWith() returns a changed copy and carries over
        // what is not named, here the session id.
        const auto reconnecting = mirror.copyWith(PurpleState::Reconnecting, PurpleState::Running, qint64(7));
        QCOMPARE(reconnecting.preReconnectState, std::optional(PurpleState::Running));
        QCOMPARE(reconnecting.sessionId, QStringLiteral("s"));
        const auto kept = reconnecting.copyWith(PurpleState::Offline);
        QCOMPARE(kept.disconnectedAt, std::optional<qint64>(7));
        // An argument left out keeps the old value, as in the copy above, while an explicitly
        // empty optional clears it. Without that difference a mirror could never leave the
        // reconnecting state cleanly.
        const auto cleared = reconnecting.copyWith(PurpleState::Running, std::optional<PurpleState>(),
                                                   std::optional<qint64>());
        QVERIFY(!cleared.preReconnectState && !cleared.disconnectedAt);
        // An unset value leaves no key in the JSON, not even a null one.
        QVERIFY(!mirror.toJson().contains("pre_reconnect_state"));
        QCOMPARE(mirror.toJson().value("state").toString(), QStringLiteral("RUNNING"));
    }
};

QTEST_GUILESS_MAIN(TestWsProtocol)
#include "tst_wsprotocol.moc"
