#pragma once

#include <QWidget>

namespace tarnwick {

// A white person icon in a filled circle in the brand colour; the icon defaults to 0.9 × the radius.
class UserAvatarWidget : public QWidget {
    Q_OBJECT
public:
    explicit UserAvatarWidget(int radius, int iconSize = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    int m_iconSize;
};

} // namespace tarnwick
