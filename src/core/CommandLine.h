#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// The value of a command-line option given as "<option> <value>" or "<option>=<value>"; the last one
// wins. None when the option is absent.
std::optional<QString> commandLineOption(const QStringList& arguments, const QString& option);
// Every value of an option that may be given more than once, in order.
QStringList commandLineOptions(const QStringList& arguments, const QString& option);

} // namespace tarnwick
