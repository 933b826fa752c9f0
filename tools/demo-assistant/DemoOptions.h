#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// How the demo assistant was asked to run: where the link is, who it is, and how (mis)behaved.
struct DemoOptions {
    QUrl linkUrl;
    QString deviceId;
    QString assistantId;

    int heartbeatMs = 3000;
    // Spacing between two frames it writes (the link accepts one per 100 ms).
    int frameSpacingMs = 150;
    // First reconnect delay; doubled per failed attempt up to maxReconnectMs.
    int reconnectMs = 500;
    int maxReconnectMs = 10000;
    // Give up and exit 1 after this many failed connection attempts in a row (0: never).
    int maxReconnectAttempts = 0;

    // Misbehaviour for tests.
    std::optional<int> crashAfterMs;
    bool silent = false;
    std::optional<int> errorCode;
    bool malformed = false;
    bool flood = false;
    bool noToken = false;
    bool noSeq = false;

    // Reads the environment (KIVO_WS_URL, KIVO_DEVICE_ID) and the arguments; on failure `error` says why.
    static std::optional<DemoOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
};
