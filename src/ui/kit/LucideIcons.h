#pragma once

#include "core/Result.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarnwick {

// Icons of the Lucide set (24 × 24 grid, stroke width 2, round caps and joins), built as SVG text and
// rendered by QtSvg, so they stay crisp at every display scale.
class LucideIcons {
public:
    static QString colorText(const QColor& color);

    static QString package(const QColor& color);
    static QString creditCard(const QColor& color, int size = 20);
    static QString gamepad2(int size = 20, const QColor& color = QColor(0xFF, 0x8F, 0x00));
    static QString clock(const QColor& color, int size = 20);
    static QString crown(const QColor& color, int size = 20);
    static QString settings(const QColor& color, int size = 20);
    static QString layers(const QColor& color);
    static QString zap(const QColor& color);
    static QString target(const QColor& color);
    static QString search(int size = 20);
    static QString filter(int size = 20);
    static QString arrowUpDown(int size = 20);
    static QString user(int size = 20);
    static QString upload(int size = 20);
    static QString download(int size = 20);
    static QString star(int size = 20);
    static QString share2(int size = 20);
    static QString chevronRight(int size = 20);
    static QString plus(int size = 20);
    static QString info(int size = 20);
    static QString trash2(int size = 20);
    static QString dollarSign(int size = 20);
    static QString alertTriangle(int size = 20);
    static QString starFilled(int size = 20);
    static QString play(int size = 20);

    // The icon of that name; any name outside the set fails with "Unknown icon: <name>".
    static Result<QString> icon(const QString& name, const QColor& color, int size = 20);

    // Window and form chrome drawn in the same style ("currentColor" strokes).
    static QString chrome(const QString& name, int size = 20);

    // Renders SVG text at `size` logical pixels for the given device pixel ratio; "currentColor" takes
    // `color`.
    static QPixmap render(const QString& svg, int size, const QColor& color = Qt::black, qreal dpr = 0);
    // An icon drawn from the SVG text only when a size is asked for (nothing is rendered up front);
    // `activeColor`, when valid, is used for the hovered (active) state.
    static QIcon toIcon(const QString& svg, int size, const QColor& color = Qt::black,
                        const QColor& activeColor = QColor());
};

} // namespace tarnwick
