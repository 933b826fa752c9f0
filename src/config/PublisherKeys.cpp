/*
 * Decides which publisher keys downloads are checked against, and whether a signature is required
 * at all. fromSettings reads the files named in the settings, or falls back to the built-in keys
 * when none are named. Both sources go through parse, which splits the text into words and hands
 * each to parseKey.
 */
#include "config/PublisherKeys.h"

#include "core/AppLogger.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>

namespace tarnwick {

namespace {

// A key file is tiny; anything larger is not one, and is not read into memory.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

void logNoKeyOnce() {
    static std::atomic_bool logged = false;
    // exchange() returns the old value, so just one caller sees false and logs, even when several
    // threads arrive together.
    if (!logged.exchange(true))
        AppLogger::warning(
            QStringLiteral("[PublisherKeys] 未配置发布者公钥：安装包和辅助包只做校验和检查，不校验签名"));
}

} // namespace

PublisherKeys::PublisherKeys(QList<Key> keys, bool required)
    : m_keys(std::move(keys))
    , m_required(required) {}

QList<PublisherKeys::Key> PublisherKeys::builtInKeys() {
#ifdef TARNWICK_BUILTIN_PUBLISHER_KEYS
    static const QList<Key> keys =
        parse(QByteArrayLiteral(TARNWICK_BUILTIN_PUBLISHER_KEYS)).value_or(QList<Key>());
    return keys;
#else
    return {};
#endif
}

PublisherKeys PublisherKeys::fromSettings(const ApiSettings& settings) {
    if (settings.publisherKeyFiles.isEmpty()) {
        const QList<Key> builtIn = builtInKeys();
        if (builtIn.isEmpty()) {
            logNoKeyOnce();
            return {};
        }
        return PublisherKeys(builtIn);
    }
    QList<Key> keys;
    for (const QString& path : settings.publisherKeyFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKeyFileBytes) {
            AppLogger::error(QStringLiteral("[PublisherKeys] 无法读取发布者公钥文件: ") + path);
            // A bad file is skipped and the remaining ones still count.
            continue;
        }
        const auto parsed = parse(file.readAll());
        if (!parsed) {
            AppLogger::error(QStringLiteral("[PublisherKeys] 发布者公钥文件格式无效: ") + path);
            continue;
        }
        for (const Key& key : *parsed)
            if (!keys.contains(key))
                keys << key;
    }
    if (keys.isEmpty())
        AppLogger::error(
            QStringLiteral("[PublisherKeys] 没有可用的发布者公钥，所有安装包和辅助包都将被拒绝"));
    // The constructor's default makes signatures required even when the list is empty, so a
    // setting whose files all failed rejects downloads instead of skipping the check.
    return PublisherKeys(keys);
}

std::optional<QList<PublisherKeys::Key>> PublisherKeys::parse(const QByteArray& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<Key> keys;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Several keys may share a line. One bad word refuses the whole text: two good keys and a
        // typo give nothing, and so does a "#" note placed after a key.
        for (const QString& word : line.split(blanks, Qt::SkipEmptyParts)) {
            const auto key = parseKey(word);
            if (!key)
                return std::nullopt;
            keys << *key;
        }
    }
    if (keys.isEmpty())
        return std::nullopt;
    return keys;
}

std::optional<PublisherKeys::Key> PublisherKeys::parseKey(const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The copy below writes into a fixed array of 32 bytes, so the length must match exactly.
    if (!decoded || decoded.decoded.size() != qsizetype(sizeof(Key)))
        return std::nullopt;
    Key key;
    std::copy(decoded.decoded.cbegin(), decoded.decoded.cend(), key.begin());
    return key;
}

QString PublisherKeys::toBase64(const Key& key) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())).toBase64());
}

} // namespace tarnwick
