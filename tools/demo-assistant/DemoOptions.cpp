/*
 * Builds a DemoOptions from the environment and the command line. The environment supplies the
 * link address and device id first, then the arguments are read one by one and override the
 * defaults. Parsing stops at the first argument that is bad, and the required values are checked
 * only once every argument has been accepted.
 */
#include "DemoOptions.h"

#include <QProcessEnvironment>

namespace {

// Returns whether the argument is this option, not whether its value was good.
// "--heartbeat-ms=abc" gives true with error set, which ends the chain of attempts in parse so
// that its check of error can stop there. Zero is accepted, negative numbers are not.
bool readInt(const QString& argument, const QString& name, int* out, QString* error) {
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    if (!argument.startsWith(prefix))
        return false;
    bool ok = false;
    const int value = argument.mid(prefix.size()).toInt(&ok);
    if (!ok || value < 0)
        *error = QStringLiteral("invalid value for --%1").arg(name);
    else
        *out = value;
    return true;
}

} // namespace

std::optional<DemoOptions> DemoOptions::parse(const QStringList& arguments, QString* error) {
    DemoOptions options;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    options.linkUrl = QUrl(env.value(QStringLiteral("KIVO_WS_URL")));
    options.deviceId = env.value(QStringLiteral("KIVO_DEVICE_ID"));

    for (const QString& argument : arguments.mid(1)) {
        // The optional fields are filled through this temporary, so they stay unset unless their
        // option is given.
        int value = 0;
        if (argument.startsWith(QLatin1String("--assistant-id="))) {
            // 15 is the length of "--assistant-id=".
            options.assistantId = argument.mid(15);
        } else if (readInt(argument, QStringLiteral("heartbeat-ms"), &options.heartbeatMs, error) ||
                   readInt(argument, QStringLiteral("frame-spacing-ms"), &options.frameSpacingMs, error) ||
                   readInt(argument, QStringLiteral("reconnect-ms"), &options.reconnectMs, error) ||
                   readInt(argument, QStringLiteral("max-reconnect-ms"), &options.maxReconnectMs, error) ||
                   readInt(argument, QStringLiteral("max-reconnect-attempts"), &options.maxReconnectAttempts,
                           error)) {
        } else if (readInt(argument, QStringLiteral("crash-after-ms"), &value, error)) {
            options.crashAfterMs = value;
        } else if (readInt(argument, QStringLiteral("error-code"), &value, error)) {
            options.errorCode = value;
        } else if (argument == QLatin1String("--silent")) {
            options.silent = true;
        } else if (argument == QLatin1String("--malformed")) {
            options.malformed = true;
        } else if (argument == QLatin1String("--flood")) {
            options.flood = true;
        } else if (argument == QLatin1String("--no-token")) {
            options.noToken = true;
        } else if (argument == QLatin1String("--no-seq")) {
            options.noSeq = true;
        } else {
            *error = QStringLiteral("unknown argument: %1").arg(argument);
        }
        // Any text in error counts as a failure, so the caller must pass in an empty string.
        if (!error->isEmpty())
            return std::nullopt;
    }
    // An unset KIVO_WS_URL gives an empty, invalid QUrl and fails here too, as does a wss address.
    if (!options.linkUrl.isValid() || options.linkUrl.scheme() != QLatin1String("ws")) {
        *error = QStringLiteral("KIVO_WS_URL must be a ws:// address");
        return std::nullopt;
    }
    if (options.assistantId.isEmpty()) {
        *error = QStringLiteral("--assistant-id=<id> is required");
        return std::nullopt;
    }
    return options;
}

QString DemoOptions::usage() {
    return QStringLiteral(
        "usage: KIVO_WS_URL=ws://127.0.0.1:8765 KIVO_DEVICE_ID=<id> tarnwick-demo-assistant "
        "--assistant-id=<id>\n"
        "  timing:  --heartbeat-ms=N --frame-spacing-ms=N --reconnect-ms=N --max-reconnect-ms=N\n"
        "           --max-reconnect-attempts=N\n"
        "  testing: --crash-after-ms=N --silent --error-code=N --malformed --flood --no-token --no-seq\n");
}
