#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace tarnwick {

// The left column of the signed-in frame: 辅助库, 我的辅助, 会员 (each an icon over a label).
class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    // -1: no item is selected (a page outside the sidebar's destinations).
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    QToolButton* item(int index) const { return m_items.value(index); }

signals:
    void destinationSelected(int index);

private:
    void restyle();

    QList<QToolButton*> m_items;
    int m_selected = 0;
};

} // namespace tarnwick
