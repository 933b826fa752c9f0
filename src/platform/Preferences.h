#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarnwick {

// The plain (not encrypted) per-user preferences store: text, number, boolean and text-list values
// under text keys, kept in an INI file. Never holds a secret.
class Preferences {
public:
    explicit Preferences(const QString& iniFilePath);

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);

    bool contains(const QString& key) const;
    void remove(const QString& key);
    QStringList keys() const;
    void clear();
    // Writes pending changes to disk now (they are also written when the store is destroyed).
    void sync();

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace tarnwick
