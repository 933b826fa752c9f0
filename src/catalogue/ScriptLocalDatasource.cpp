/*
 * Stores downloaded ids, package paths, version codes and pending deletions as string lists in the
 * preferences. Public methods pass a plain list name to readList() or writeList(), where key()
 * adds the prefix of the current user. The three maps are lists of "id=value" text, parsed on each
 * read and rewritten whole on each change, so entries the parser skips vanish with the next write.
 * The user has to be set before any records are touched, since that choice decides which lists are
 * used.
 */
#include "catalogue/ScriptLocalDatasource.h"

#include "platform/Preferences.h"

#include <QCryptographicHash>

namespace tarnwick {

namespace {

// These names are the storage format: renaming one orphans the records already saved. The user
// name is stored without a prefix because key() needs it to build the prefix.
const QString kCurrentUser = QStringLiteral("current_username");
const QString kDownloaded = QStringLiteral("downloaded_scripts");
const QString kPaths = QStringLiteral("script_paths");
const QString kVersions = QStringLiteral("script_versions");
const QString kPendingDelete = QStringLiteral("pending_delete");

// A known id keeps its position and gets the new value; a new id goes to the end. While parsing,
// the last duplicate therefore wins: "a=1", "b=2", "a=3" gives a=3, b=2.
void upsert(OrderedMap& map, const QString& id, const QString& value) {
    for (auto& entry : map) {
        if (entry.first == id) {
            entry.second = value;
            return;
        }
    }
    map.append({id, value});
}

// The result tells callers whether anything was removed, so they can skip a needless write and
// sync.
bool eraseKey(OrderedMap& map, const QString& id) {
    return map.removeIf([&](const auto& e) { return e.first == id; }) > 0;
}

std::optional<QString> lookup(const OrderedMap& map, const QString& id) {
    for (const auto& e : map) {
        if (e.first == id)
            return e.second;
    }
    return std::nullopt;
}

} // namespace

ScriptLocalDatasource::ScriptLocalDatasource(Preferences& preferences)
    : m_prefs(preferences) {}

// Hashes the UTF-8 bytes into 32 lowercase hex digits. Both the key prefix and the folder name
// depend on it, so a different result would cut users off from their existing records.
QString ScriptLocalDatasource::md5Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// An empty name counts as no user and removes the entry; later reads and writes then use the
// unprefixed lists.
void ScriptLocalDatasource::setCurrentUser(const std::optional<QString>& username) {
    if (username && !username->isEmpty())
        m_prefs.setString(kCurrentUser, *username);
    else
        m_prefs.remove(kCurrentUser);
    m_prefs.sync();
}

std::optional<QString> ScriptLocalDatasource::currentUsername() const {
    const auto name = m_prefs.getString(kCurrentUser);
    if (!name || name->isEmpty())
        return std::nullopt;
    return name;
}

QString ScriptLocalDatasource::userFolderName() const {
    const auto name = currentUsername();
    return name ? md5Hex(*name) : QStringLiteral("default");
}

// Looks up the user on every call, so a change of user takes effect with the next read or write.
QString ScriptLocalDatasource::key(const QString& name) const {
    const auto user = currentUsername();
    return user ? md5Hex(*user) + QLatin1Char('_') + name : name;
}

QStringList ScriptLocalDatasource::readList(const QString& name) const {
    return m_prefs.getStringList(key(name)).value_or(QStringList{});
}

void ScriptLocalDatasource::writeList(const QString& name, const QStringList& list) {
    m_prefs.setStringList(key(name), list);
    m_prefs.sync();
}

// Splits at the first "=", so "7=/a=b" gives id "7" and value "/a=b". The entries "abc", "=x" and
// "7=" are skipped.
OrderedMap ScriptLocalDatasource::readFirstEqualsMap(const QString& name) const {
    OrderedMap map;
    for (const QString& entry : readList(name)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Entries without a key or ending in "=" are not paths.
        if (eq <= 0 || entry.endsWith(QLatin1Char('=')))
            continue;
        upsert(map, entry.left(eq), entry.mid(eq + 1));
    }
    return map;
}

// Nothing is escaped, so an id must not contain "=": reading would cut it at the first one.
void ScriptLocalDatasource::writeMap(const QString& name, const OrderedMap& map) {
    QStringList list;
    for (const auto& e : map)
        list.append(e.first + QLatin1Char('=') + e.second);
    writeList(name, list);
}

QStringList ScriptLocalDatasource::getDownloadedScriptIds() const {
    return readList(kDownloaded);
}

void ScriptLocalDatasource::addDownloadedScript(const QString& id) {
    QStringList list = readList(kDownloaded);
    if (list.contains(id))
        return;
    list.append(id);
    writeList(kDownloaded, list);
}

void ScriptLocalDatasource::removeDownloadedScript(const QString& id) {
    QStringList list = readList(kDownloaded);
    if (list.removeAll(id) > 0)
        writeList(kDownloaded, list);
}

OrderedMap ScriptLocalDatasource::getScriptPathsMap() const {
    return readFirstEqualsMap(kPaths);
}

std::optional<QString> ScriptLocalDatasource::getScriptPath(const QString& id) const {
    return lookup(getScriptPathsMap(), id);
}

void ScriptLocalDatasource::saveScriptPath(const QString& id, const QString& path) {
    OrderedMap map = getScriptPathsMap();
    upsert(map, id, path);
    writeMap(kPaths, map);
}

void ScriptLocalDatasource::removeScriptPath(const QString& id) {
    OrderedMap map = getScriptPathsMap();
    if (eraseKey(map, id))
        writeMap(kPaths, map);
}

// Values that are not whole decimal numbers are left out, so "7=abc" counts as having no version.
QList<QPair<QString, qint64>> ScriptLocalDatasource::getScriptVersionsMap() const {
    QList<QPair<QString, qint64>> out;
    for (const auto& e : readFirstEqualsMap(kVersions)) {
        bool ok = false;
        const qint64 code = e.second.toLongLong(&ok);
        if (ok)
            out.append({e.first, code});
    }
    return out;
}

std::optional<qint64> ScriptLocalDatasource::getVersionCode(const QString& id) const {
    for (const auto& e : getScriptVersionsMap()) {
        if (e.first == id)
            return e.second;
    }
    return std::nullopt;
}

// Turns the parsed numbers back into text before the update, so the other ids keep their codes and
// order.
void ScriptLocalDatasource::saveVersionCode(const QString& id, qint64 code) {
    OrderedMap map;
    for (const auto& e : getScriptVersionsMap())
        map.append({e.first, QString::number(e.second)});
    upsert(map, id, QString::number(code));
    writeMap(kVersions, map);
}

void ScriptLocalDatasource::clearVersionCode(const QString& id) {
    OrderedMap map;
    for (const auto& e : getScriptVersionsMap())
        map.append({e.first, QString::number(e.second)});
    if (eraseKey(map, id))
        writeMap(kVersions, map);
}

// More lenient than the parser for paths and versions: "7=" is kept with an empty path, and only
// entries without any "=" are skipped. Joining the remaining parts restores a path that contains
// "=", as in "7=/a=b".
OrderedMap ScriptLocalDatasource::getPendingDeleteRecords() const {
    OrderedMap map;
    for (const QString& entry : readList(kPendingDelete)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        upsert(map, parts.first(), parts.mid(1).join(QLatin1Char('=')));
    }
    return map;
}

void ScriptLocalDatasource::addPendingDeleteRecord(const QString& id, const QString& path) {
    OrderedMap map = getPendingDeleteRecords();
    upsert(map, id, path);
    writeMap(kPendingDelete, map);
}

void ScriptLocalDatasource::removePendingDeleteRecord(const QString& id) {
    OrderedMap map = getPendingDeleteRecords();
    if (eraseKey(map, id))
        writeMap(kPendingDelete, map);
}

} // namespace tarnwick
