#pragma once

#include "ui/shell/RouteTable.h"

namespace tarnwick {

// The builders of the store ("/scripts") and my-assistants ("/my-scripts") routes. Screens built without
// the catalogue state holders (a shell without a session stack) show `fallback` instead.
RouteTable::PageBuilder storePage(RouteTable::PageBuilder fallback);
RouteTable::PageBuilder myScriptsPage(RouteTable::PageBuilder fallback);

} // namespace tarnwick
