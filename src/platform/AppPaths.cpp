/*
 * Settles the data folder and the scripts folder once, in resolve(), and derives the other paths
 * from the data folder on request. Whether the folder was overridden is remembered too, because it
 * decides the service name for the secrets.
 */
#include "platform/AppPaths.h"

#include "core/CommandLine.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace tarnwick {

namespace {
const QString kAppFolder = QStringLiteral("tarnwick");
const QString kScriptsFolder = QStringLiteral("scripts");
const QString kPreferencesFile = QStringLiteral("preferences.ini");

QString executableDir() {
    // applicationDirPath() needs an application object; before one exists the current folder
    // stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}
} // namespace

AppPaths::AppPaths(QString dataDir, QString scriptsDir, bool overridden)
    : m_dataDir(std::move(dataDir))
    , m_scriptsDir(std::move(scriptsDir))
    , m_overridden(overridden) {}

AppPaths AppPaths::resolve(const QStringList& arguments, const QProcessEnvironment& env) {
    QString overrideDir = commandLineOption(arguments, kDataDirOption).value_or(QString()).trimmed();
    if (overrideDir.isEmpty())
        overrideDir = env.value(kDataDirEnv).trimmed();
    if (!overrideDir.isEmpty()) {
        // Makes different spellings of one folder equal, since secureStorageService() hashes this
        // text: "/srv/a/../b/" becomes "/srv/b".
        const QString dir = QDir::cleanPath(QDir(overrideDir).absolutePath());
        return AppPaths(dir, QDir(dir).filePath(kScriptsFolder), true);
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return AppPaths(QDir::cleanPath(QDir(base).filePath(kAppFolder)),
                    QDir(executableDir()).filePath(kScriptsFolder), false);
}

QString AppPaths::logsDir() const {
    return QDir(m_dataDir).filePath(QStringLiteral("logs"));
}

QString AppPaths::preferencesFile() const {
    return QDir(m_dataDir).filePath(kPreferencesFile);
}

QString AppPaths::secureStorageService() const {
    if (!m_overridden)
        return kAppFolder;
    // The digest only names the service and protects nothing. Its first 12 hexadecimal digits
    // follow "tarnwick-"; changing the hash, the length or the path's form would leave secrets
    // stored earlier under a name no longer looked up.
    const QByteArray digest =
        QCryptographicHash::hash(m_dataDir.toUtf8(), QCryptographicHash::Md5).toHex().left(12);
    return kAppFolder + QLatin1Char('-') + QString::fromLatin1(digest);
}

bool AppPaths::ensureDataDir() const {
    // Preferences hold drafts and the user name, the logs what the user did: the folder is the owner's.
    return PrivateFiles::ensureFolder(m_dataDir);
}

} // namespace tarnwick
