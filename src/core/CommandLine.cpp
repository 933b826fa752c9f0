/*
 * Scans the argument list for both spellings of an option; the single-value form takes the last
 * match.
 */
#include "core/CommandLine.h"

namespace tarnwick {

std::optional<QString> commandLineOption(const QStringList& arguments, const QString& option) {
    const QStringList values = commandLineOptions(arguments, option);
    if (values.isEmpty())
        return std::nullopt;
    return values.last();
}

QStringList commandLineOptions(const QStringList& arguments, const QString& option) {
    QStringList found;
    // The equals sign keeps "--port" from matching "--portable=1".
    const QString prefix = option + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // The value is skipped by ++i even if it looks like an option. A bare option at the very
        // end has no value and adds nothing.
        if (arg == option && i + 1 < arguments.size())
            found << arguments.at(++i);
        else if (arg.startsWith(prefix))
            found << arg.mid(prefix.size());
    }
    return found;
}

} // namespace tarnwick
