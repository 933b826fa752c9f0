/*
 * Sets the default locale, then tries two folders in turn and stops at the first whose Qt
 * translation both loads and installs.
 */
#include "ui/shell/ChineseLocale.h"

#include "core/AppLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarnwick {

bool ChineseLocale::install(QCoreApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    const QStringList folders{
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    for (const QString& folder : folders) {
        // Qt does not take ownership of an installed translator, so the application is its parent
        // and keeps it alive; one that fails is deleted before the next folder is tried.
        auto* translator = new QTranslator(&app);
        if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    AppLogger::warning(QStringLiteral("[Main] 未找到 Qt 中文翻译，系统对话框将显示英文"));
    return false;
}

} // namespace tarnwick
