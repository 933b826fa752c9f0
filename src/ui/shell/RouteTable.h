#pragma once

#include "app/RouteConfig.h"

#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace tarnwick {

struct AppContext;

// Builds the page of a route. Which screen a name shows (unknown names and names that differ only in
// letter case show the sign-in page) and its argument are decided by `RouteConfig`; this table only
// holds the page of each screen. Screens of later parts of the client register themselves with `setPage`.
class RouteTable {
public:
    using PageBuilder = std::function<QWidget*(AppContext& context, const QVariant& argument)>;

    explicit RouteTable(AppContext& context);

    // Registers (or replaces) the content of a route. `framed` puts it inside the signed-in frame. A name
    // that `RouteConfig` does not know is a programming error (std::invalid_argument).
    void setPage(const QString& route, PageBuilder builder, bool framed);
    QWidget* build(const QString& route, const QVariant& argument) const;
    // Whether the screen of `route` has its own page (otherwise it would show the sign-in page).
    bool hasPage(const QString& route) const;

    // The argument of routes that take an assistant id: the text, or "" when it is missing or not text.
    static QString textArgument(const QVariant& argument);

private:
    struct Entry {
        PageBuilder builder;
        bool framed = false;
    };
    AppContext& m_context;
    QMap<Screen, Entry> m_entries;
};

} // namespace tarnwick
