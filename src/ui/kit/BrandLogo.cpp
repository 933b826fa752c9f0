#include "ui/kit/BrandLogo.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace tarnwick {

QPixmap BrandLogo::pixmap(int size, qreal dpr) {
    if (dpr <= 0)
        dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QSvgRenderer renderer(QStringLiteral(":/tarnwick/logo.svg"));
    const int physical = qCeil(size * dpr);
    QPixmap result(physical, physical);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, physical, physical));
    painter.end();
    result.setDevicePixelRatio(dpr);
    return result;
}

QIcon BrandLogo::icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(pixmap(size, 1.0));
    return icon;
}

} // namespace tarnwick
