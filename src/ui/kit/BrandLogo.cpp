#include "ui/kit/BrandLogo.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

namespace tarnwick {

QPixmap BrandLogo::pixmap(int size, qreal dpr) {
    if (dpr <= 0)
        dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The logo is drawn a few times at the same sizes (top bar, sign-in pages, dialogs): once each.
    static QHash<QString, QPixmap> drawn;
    const QString key = QStringLiteral("%1@%2").arg(size).arg(dpr);
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QSvgRenderer renderer(QStringLiteral(":/tarnwick/logo.svg"));
    const int physical = qCeil(size * dpr);
    QPixmap result(physical, physical);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, physical, physical));
    painter.end();
    result.setDevicePixelRatio(dpr);
    drawn.insert(key, result);
    return result;
}

QIcon BrandLogo::icon() {
    // Qt's SVG icon engine draws the sizes the window manager and the tray ask for, when they ask.
    return QIcon(QStringLiteral(":/tarnwick/logo.svg"));
}

} // namespace tarnwick
