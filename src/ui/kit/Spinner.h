#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tarnwick {

// A small turning arc in the primary colour (or a given colour) for work in progress.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr, int size = 20, QColor color = QColor(0xFF, 0x8F, 0x00));

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_angle = 0;
    QVariantAnimation* m_animation;
};

} // namespace tarnwick
