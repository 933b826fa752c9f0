#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tarnwick {

namespace {
const QString kAppFolder = QStringLiteral("tarnwick");
const QString kScriptsFolder = QStringLiteral("scripts");
const QString kPreferencesFile = QStringLiteral("preferences.ini");

QString optionValue(const QStringList& arguments, const QString& option) {
    QString found;
    const QString prefix = option + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == option && i + 1 < arguments.size())
            found = arguments.at(++i);
        else if (arg.startsWith(prefix))
            found = arg.mid(prefix.size());
    }
    return found;
}

QString executableDir() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}
} // namespace

AppPaths::AppPaths(QString dataDir, QString scriptsDir, bool overridden)
    : m_dataDir(std::move(dataDir))
    , m_scriptsDir(std::move(scriptsDir))
    , m_overridden(overridden) {}

AppPaths AppPaths::resolve(const QStringList& arguments, const QProcessEnvironment& env) {
    QString overrideDir = optionValue(arguments, kDataDirOption).trimmed();
    if (overrideDir.isEmpty())
        overrideDir = env.value(kDataDirEnv).trimmed();
    if (!overrideDir.isEmpty()) {
        const QString dir = QDir::cleanPath(QDir(overrideDir).absolutePath());
        return AppPaths(dir, QDir(dir).filePath(kScriptsFolder), true);
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return AppPaths(QDir::cleanPath(QDir(base).filePath(kAppFolder)),
                    QDir(executableDir()).filePath(kScriptsFolder), false);
}

QString AppPaths::preferencesFile() const {
    return QDir(m_dataDir).filePath(kPreferencesFile);
}

bool AppPaths::ensureDataDir() const {
    return QDir().mkpath(m_dataDir);
}

} // namespace tarnwick
