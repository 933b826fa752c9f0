/*
 * Keeps a list of routes and their pages in step with a QStackedWidget, the last entry being the
 * page shown. Going to a route has the factory build its page, append it and show it, while pop()
 * falls back to the entry before. Pages that leave are taken out of the stack and deleted later
 * from the event loop.
 */
#include "ui/shell/Navigator.h"

#include <QStackedWidget>

namespace tarnwick {

namespace {
const char* const kNavigatorProperty = "tarnwickNavigator";
}

Navigator::Navigator(QStackedWidget* stack, PageFactory factory, QObject* parent)
    : QObject(parent)
    , m_stack(stack)
    , m_factory(std::move(factory)) {
    m_stack->setProperty(kNavigatorProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Navigator* Navigator::of(const QWidget* widget) {
    // Climbs the parents up to the stack that carries the property, so a page still under
    // construction outside the stack gets null.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kNavigatorProperty);
        if (value.isValid())
            return qobject_cast<Navigator*>(value.value<QObject*>());
    }
    return nullptr;
}

QWidget* Navigator::build(const QString& route, const QVariant& argument) {
    QWidget* page = m_factory(route, argument);
    // The factory must not return null: the page is used at once.
    page->setProperty("route", route);
    m_stack->addWidget(page);
    return page;
}

void Navigator::showTop() {
    if (m_entries.isEmpty())
        return;
    QWidget* page = m_entries.last().page;
    if (page)
        m_stack->setCurrentWidget(page);
    emit routeChanged(m_entries.last().route);
}

void Navigator::push(const QString& route, const QVariant& argument) {
    QWidget* page = build(route, argument);
    m_entries.append({route, page});
    showTop();
}

void Navigator::replace(const QString& route, const QVariant& argument) {
    QPointer<QWidget> old = m_entries.isEmpty() ? nullptr : m_entries.takeLast().page;
    QWidget* page = build(route, argument);
    m_entries.append({route, page});
    showTop();
    // The new page is already showing, so taking the old one out causes no visible switch.
    // deleteLater() lets a click handler inside the old page finish after it called replace().
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
}

bool Navigator::pop() {
    if (m_entries.size() <= 1)
        return false;
    QPointer<QWidget> old = m_entries.takeLast().page;
    showTop();
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    return true;
}

void Navigator::resetTo(const QString& route, const QVariant& argument) {
    QList<Entry> old = std::move(m_entries);
    m_entries.clear();
    // The list is empty at this point, so listeners to routeChanged already see a depth of 1 while
    // the old pages still wait in the stack.
    push(route, argument);
    for (const Entry& entry : old) {
        if (entry.page) {
            m_stack->removeWidget(entry.page);
            entry.page->deleteLater();
        }
    }
}

QString Navigator::currentRoute() const {
    return m_entries.isEmpty() ? QString() : m_entries.last().route;
}

QWidget* Navigator::currentPage() const {
    return m_entries.isEmpty() ? nullptr : m_entries.last().page.data();
}

QStringList Navigator::history() const {
    QStringList routes;
    for (const Entry& entry : m_entries)
        routes << entry.route;
    return routes;
}

} // namespace tarnwick
