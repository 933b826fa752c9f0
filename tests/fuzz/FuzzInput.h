#pragma once

// Shared plumbing of the libFuzzer targets: quiet logging and the input as JSON or text.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarnwick::fuzz {

inline void quietLogs() {
    static const bool done = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    (void)done;
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as a JSON object, as a server answer's "data" would arrive; nothing when it is not one.
inline std::optional<QJsonObject> jsonObject(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes(data, size));
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A broken invariant is a finding: report it and stop, so libFuzzer keeps the input.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace tarnwick::fuzz
