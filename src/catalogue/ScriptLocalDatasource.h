#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

class Preferences;

// An ordered id → value map as stored in the preferences lists ("<id>=<value>" entries).
using OrderedMap = QList<QPair<QString, QString>>;

// Per-user records of the local package store. Every key except "current_username" carries the prefix
// md5(user name) + "_" while a user name is stored, so users on one machine never see each other's
// packages. Each write reads the current list, changes it and writes it back without yielding.
class ScriptLocalDatasource {
public:
    explicit ScriptLocalDatasource(Preferences& preferences);

    void setCurrentUser(const std::optional<QString>& username);
    std::optional<QString> currentUsername() const;
    // md5 of the stored user name, or "default" without one: the per-user package folder name.
    QString userFolderName() const;

    QStringList getDownloadedScriptIds() const;
    void addDownloadedScript(const QString& id);
    void removeDownloadedScript(const QString& id);

    OrderedMap getScriptPathsMap() const;
    std::optional<QString> getScriptPath(const QString& id) const;
    void saveScriptPath(const QString& id, const QString& path);
    void removeScriptPath(const QString& id);

    QList<QPair<QString, qint64>> getScriptVersionsMap() const;
    std::optional<qint64> getVersionCode(const QString& id) const;
    void saveVersionCode(const QString& id, qint64 code);
    void clearVersionCode(const QString& id);

    OrderedMap getPendingDeleteRecords() const;
    void addPendingDeleteRecord(const QString& id, const QString& path);
    void removePendingDeleteRecord(const QString& id);

    static QString md5Hex(const QString& text);

private:
    QString key(const QString& name) const;
    QStringList readList(const QString& name) const;
    void writeList(const QString& name, const QStringList& list);
    OrderedMap readFirstEqualsMap(const QString& name) const;
    void writeMap(const QString& name, const OrderedMap& map);

    Preferences& m_prefs;
};

} // namespace tarnwick
