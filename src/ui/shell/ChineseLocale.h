#pragma once

class QCoreApplication;

namespace tarnwick {

// The client speaks Chinese (China) everywhere: the default locale, and Qt's own texts (context menus
// of text fields, file dialogs, message boxes) from Qt's Chinese translations.
class ChineseLocale {
public:
    // Sets the locale and loads Qt's translations from Qt's translation folder or "translations" beside
    // the executable. Returns false when no translation file was found (the texts stay English).
    static bool install(QCoreApplication& app);
};

} // namespace tarnwick
