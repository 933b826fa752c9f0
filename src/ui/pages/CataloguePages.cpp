/*
 * Wraps a fallback page builder in one that picks the real catalogue page when the services it
 * needs exist. The check runs each time a page is built, not when the route is set up.
 */
#include "ui/pages/CataloguePages.h"

#include "ui/pages/myassistants/MyScriptPage.h"
#include "ui/pages/store/ScriptListPage.h"
#include "ui/shell/AppContext.h"

namespace tarnwick {

RouteTable::PageBuilder storePage(RouteTable::PageBuilder fallback) {
    // The fallback is captured by value, because the returned builder is called after this
    // function has ended.
    return [fallback](AppContext& context, const QVariant& argument) -> QWidget* {
        if (!context.services.scriptList)
            return fallback(context, argument);
        return new ScriptListPage(context, *context.services.scriptList, context.services.tags);
    };
}

RouteTable::PageBuilder myScriptsPage(RouteTable::PageBuilder fallback) {
    return [fallback](AppContext& context, const QVariant& argument) -> QWidget* {
        // Both services are dereferenced below, so both must exist, whereas scriptList is handed
        // on as a pointer without a check.
        if (!context.services.myScripts || !context.services.control)
            return fallback(context, argument);
        auto* page = new MyScriptPage(context, *context.services.myScripts, *context.services.control,
                                      context.services.scriptList);
        // The store's "查看我的辅助" names the assistant to show.
        page->revealAssistant(RouteTable::textArgument(argument));
        return page;
    };
}

} // namespace tarnwick
