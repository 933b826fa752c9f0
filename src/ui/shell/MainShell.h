#pragma once

#include <QString>
#include <QWidget>

namespace tarnwick {

struct AppContext;
class Sidebar;
class TopBar;

// The signed-in frame around a page: the top bar over the sidebar and the page. The sidebar's
// selection follows the route; choosing another destination replaces the current route.
class MainShell : public QWidget {
    Q_OBJECT
public:
    MainShell(AppContext& context, const QString& route, QWidget* page, QWidget* parent = nullptr);

    // The sidebar index of the destination a route belongs to, or `kNoDestination`.
    static constexpr int kNoDestination = -1;
    static int indexForRoute(const QString& route);
    int currentIndex() const { return m_index; }
    void selectDestination(int index);

    TopBar* topBar() const { return m_topBar; }
    Sidebar* sidebar() const { return m_sidebar; }
    QWidget* page() const { return m_page; }

private:
    AppContext& m_context;
    QString m_route;
    TopBar* m_topBar;
    Sidebar* m_sidebar;
    QWidget* m_page;
    int m_index;
};

} // namespace tarnwick
