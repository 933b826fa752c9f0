#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <functional>

class QLayout;

namespace tarnwick::commerce_ui {

// Line icons of the purchase screens that the kit's set lacks, in the same 24-grid stroke style.
enum class Glyph {
    messageCircle,
    wallet,
    qrCode,
    globe,
    checkCircle,
    xCircle,
    arrowLeft,
    puzzle,
    calendar,
    check,
    chevronLeft,
    chevronRight,
    close,
    alertCircle,
    sparkles
};
QString glyphSvg(Glyph glyph, int size = 20);
QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color);

// A white-on-surface card (follows the theme) with 12 px corners and 20 px padding.
QFrame* card(QWidget* parent = nullptr);
QLabel* label(const QString& text, const QString& role = {}, QWidget* parent = nullptr);
QLabel* iconLabel(const QPixmap& pixmap, QWidget* parent = nullptr);
// "¥" + price in large red type.
QLabel* priceLabel(const QString& priceText, int pixelSize = 24, QWidget* parent = nullptr);
QLabel* chip(const QString& text, const QColor& foreground, const QColor& background,
             QWidget* parent = nullptr);
void clearLayout(QLayout* layout);
// The payment methods could not be loaded: an error icon, the message in red and "重试".
QWidget* methodsErrorRow(const QString& message, const std::function<void()>& retry, QWidget* parent);

// Shortest decimal form with at least one decimal place (30.0, 29.9).
QString priceOneDecimal(double value);
// Without decimals when whole, else exactly two (30, 29.90).
QString priceWholeOrTwo(double value);

inline const QColor kRed{0xEF, 0x44, 0x44};
inline const QColor kGreen{0x10, 0xB9, 0x81};
inline const QColor kWechat{0x07, 0xC1, 0x60};
inline const QColor kAlipay{0x16, 0x77, 0xFF};

} // namespace tarnwick::commerce_ui
