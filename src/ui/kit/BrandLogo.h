#pragma once

#include <QIcon>
#include <QPixmap>

namespace tarnwick {

// The product logo, drawn from the bundled vector image so it is sharp at every display scale.
class BrandLogo {
public:
    static QPixmap pixmap(int size, qreal dpr = 0);
    static QIcon icon();
};

} // namespace tarnwick
