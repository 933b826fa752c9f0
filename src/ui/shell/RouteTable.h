#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace tarnwick {

struct AppContext;

// Builds the screen of a route name. Unknown names (also names that differ only in letter case) show
// the sign-in page. Screens of later parts of the client register themselves with `setPage`.
class RouteTable {
public:
    using PageBuilder = std::function<QWidget*(AppContext& context, const QVariant& argument)>;

    explicit RouteTable(AppContext& context);

    // Registers (or replaces) the content of a route. `framed` puts it inside the signed-in frame.
    void setPage(const QString& route, PageBuilder builder, bool framed);
    QWidget* build(const QString& route, const QVariant& argument) const;

    // The argument of routes that take an assistant id: the text, or "" when it is missing or not text.
    static QString textArgument(const QVariant& argument);

private:
    struct Entry {
        PageBuilder builder;
        bool framed = false;
    };
    AppContext& m_context;
    QHash<QString, Entry> m_entries;
};

} // namespace tarnwick
