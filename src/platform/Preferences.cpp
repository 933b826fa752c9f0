#include "platform/Preferences.h"

#include "core/PrivateFiles.h"

#include <QUrl>

namespace tarnwick {

namespace {
// QSettings treats "/" as a group separator and "\\" specially; keys of this store are flat. "%" is
// escaped first so that a key which itself contains "%2F" comes back unchanged.
QString flatKey(const QString& key) {
    QString k = key;
    k.replace(QLatin1Char('%'), QStringLiteral("%25"));
    k.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    k.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return k;
}
// Every "%" of a flat key starts one of the three escapes above, so one left-to-right pass decodes it.
QString unflatKey(const QString& key) {
    return QUrl::fromPercentEncoding(key.toUtf8());
}
} // namespace

Preferences::Preferences(const QString& iniFilePath) {
    // Drafts and the user name live here: the file is its owner's (0600) before the first value is
    // written, and every later write keeps the permissions of the file it replaces.
    PrivateFiles::ensureFile(iniFilePath);
    m_settings = std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat);
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const QVariant v = m_settings->value(flatKey(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    const QVariant v = m_settings->value(flatKey(key));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const QVariant v = m_settings->value(flatKey(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return d;
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const QVariant v = m_settings->value(flatKey(key));
    if (!v.isValid())
        return std::nullopt;
    const QString text = v.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    // An empty list is stored as an invalid value in the INI file; the key's presence tells it apart
    // from a list that was never written.
    if (!m_settings->contains(flatKey(key)))
        return std::nullopt;
    return m_settings->value(flatKey(key)).toStringList();
}

void Preferences::setString(const QString& key, const QString& value) {
    m_settings->setValue(flatKey(key), value);
}
void Preferences::setInt(const QString& key, qint64 value) {
    m_settings->setValue(flatKey(key), value);
}
void Preferences::setDouble(const QString& key, double value) {
    m_settings->setValue(flatKey(key), value);
}
void Preferences::setBool(const QString& key, bool value) {
    m_settings->setValue(flatKey(key), value);
}
void Preferences::setStringList(const QString& key, const QStringList& value) {
    m_settings->setValue(flatKey(key), value);
}

bool Preferences::contains(const QString& key) const {
    return m_settings->contains(flatKey(key));
}
void Preferences::remove(const QString& key) {
    m_settings->remove(flatKey(key));
}

QStringList Preferences::keys() const {
    QStringList out;
    for (const QString& k : m_settings->allKeys())
        out << unflatKey(k);
    return out;
}

void Preferences::clear() {
    m_settings->clear();
}
void Preferences::sync() {
    m_settings->sync();
}
QString Preferences::filePath() const {
    return m_settings->fileName();
}

} // namespace tarnwick
