#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tarnwick {

// Where the client keeps its files. By default the preferences live in the per-user data folder and
// assistant packages in "scripts/" beside the client's executable. A data folder given on the command
// line ("--data-dir") or in TARNWICK_DATA_DIR replaces both (portable use, tests): everything then
// lives below that one folder.
class AppPaths {
public:
    static inline const QString kDataDirOption = QStringLiteral("--data-dir");
    static inline const QString kDataDirEnv = QStringLiteral("TARNWICK_DATA_DIR");

    // `arguments` is the full argument list; "--data-dir <dir>" and "--data-dir=<dir>" are understood
    // and win over the environment. A blank value counts as not given.
    static AppPaths resolve(const QStringList& arguments,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    const QString& dataDir() const { return m_dataDir; }
    const QString& scriptsDir() const { return m_scriptsDir; }
    QString preferencesFile() const;
    // The rotating support log: "logs/" in the data folder.
    QString logsDir() const;
    // The encrypted-storage service the client's secrets live under: "tarnwick" for the default folder
    // (as always), one of its own for a data folder given on the command line or in the environment, so
    // separate folders never share a remembered account or a session.
    QString secureStorageService() const;
    bool isOverridden() const { return m_overridden; }

    // Creates the data folder when missing and makes it readable by its owner only (0700); false when it
    // cannot be created.
    bool ensureDataDir() const;

private:
    AppPaths(QString dataDir, QString scriptsDir, bool overridden);

    QString m_dataDir;
    QString m_scriptsDir;
    bool m_overridden;
};

} // namespace tarnwick
