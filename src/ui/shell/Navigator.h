#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

class QStackedWidget;
class QWidget;

namespace tarnwick {

// The window's page stack: pages are built from route names by the route table and shown at once
// (no transition). Replacing a route adds no history entry.
class Navigator : public QObject {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(const QString& route, const QVariant& argument)>;

    Navigator(QStackedWidget* stack, PageFactory factory, QObject* parent = nullptr);

    void push(const QString& route, const QVariant& argument = {});
    void replace(const QString& route, const QVariant& argument = {});
    bool pop();
    // Drops every page but the first, then replaces the first with `route`.
    void resetTo(const QString& route, const QVariant& argument = {});

    QString currentRoute() const;
    QWidget* currentPage() const;
    int depth() const { return static_cast<int>(m_entries.size()); }
    QStringList history() const;

    // The navigator of the page that contains `widget`.
    static Navigator* of(const QWidget* widget);

signals:
    void routeChanged(const QString& route);

private:
    struct Entry {
        QString route;
        QPointer<QWidget> page;
    };
    QWidget* build(const QString& route, const QVariant& argument);
    void showTop();

    QStackedWidget* m_stack;
    PageFactory m_factory;
    QList<Entry> m_entries;
};

} // namespace tarnwick
