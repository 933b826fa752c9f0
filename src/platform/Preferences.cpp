#include "platform/Preferences.h"

namespace tarnwick {

namespace {
// QSettings treats "/" as a group separator and "\\" specially; keys of this store are flat.
QString flatKey(const QString& key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    k.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return k;
}
QString unflatKey(const QString& key)
{
    QString k = key;
    k.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    k.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
    return k;
}
} // namespace

Preferences::Preferences(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat))
{
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    const QVariant v = m_settings->value(flatKey(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    const QVariant v = m_settings->value(flatKey(key));
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

std::optional<double> Preferences::getDouble(const QString& key) const
{
    const QVariant v = m_settings->value(flatKey(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return d;
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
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

std::optional<QStringList> Preferences::getStringList(const QString& key) const
{
    const QVariant v = m_settings->value(flatKey(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toStringList();
}

void Preferences::setString(const QString& key, const QString& value) { m_settings->setValue(flatKey(key), value); }
void Preferences::setInt(const QString& key, qint64 value) { m_settings->setValue(flatKey(key), value); }
void Preferences::setDouble(const QString& key, double value) { m_settings->setValue(flatKey(key), value); }
void Preferences::setBool(const QString& key, bool value) { m_settings->setValue(flatKey(key), value); }
void Preferences::setStringList(const QString& key, const QStringList& value)
{
    m_settings->setValue(flatKey(key), value);
}

bool Preferences::contains(const QString& key) const { return m_settings->contains(flatKey(key)); }
void Preferences::remove(const QString& key) { m_settings->remove(flatKey(key)); }

QStringList Preferences::keys() const
{
    QStringList out;
    for (const QString& k : m_settings->allKeys())
        out << unflatKey(k);
    return out;
}

void Preferences::clear() { m_settings->clear(); }
void Preferences::sync() { m_settings->sync(); }
QString Preferences::filePath() const { return m_settings->fileName(); }

} // namespace tarnwick
