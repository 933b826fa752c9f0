/*
 * Stateless helpers that build small widgets, icons and price texts. An icon goes from a Glyph to
 * its path markup, then to a complete SVG, then to a coloured pixmap, which iconLabel() can put in
 * a widget. The builders give the new widget the parent passed in but add it to no layout, so
 * placing it is up to the caller. clearLayout() does the reverse and empties a layout so that it
 * can be filled again.
 */
#include "ui/pages/commerce/CommerceWidgets.h"

#include "ui/kit/LucideIcons.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QWidget>
#include <cmath>

namespace tarnwick::commerce_ui {

namespace {
// Gives only the inner shapes, drawn in a 24 by 24 box; glyphSvg() adds the root element, stroke
// and colour. Having no default label lets compilers warn when a new Glyph has no case.
QString body(Glyph glyph) {
    switch (glyph) {
    case Glyph::messageCircle:
        return QStringLiteral("<path d=\"M7.9 20A9 9 0 1 0 4 16.1L2 22Z\"/>");
    case Glyph::wallet:
        return QStringLiteral(
            "<path d=\"M19 7V4a1 1 0 0 0-1-1H5a2 2 0 0 0 0 4h15a1 1 0 0 1 1 1v4h-3a2 2 0 0 0 0 "
            "4h3a1 1 0 0 0 1-1v-2a1 1 0 0 0-1-1\"/><path d=\"M3 5v14a2 2 0 0 0 2 2h15a1 1 0 0 0 "
            "1-1v-4\"/>");
    // The segments of length .01 appear as dots because the surrounding SVG uses round line caps.
    case Glyph::qrCode:
        return QStringLiteral(
            "<rect width=\"5\" height=\"5\" x=\"3\" y=\"3\" rx=\"1\"/><rect width=\"5\" "
            "height=\"5\" x=\"16\" y=\"3\" rx=\"1\"/><rect width=\"5\" height=\"5\" x=\"3\" "
            "y=\"16\" rx=\"1\"/><path d=\"M21 16h-3a2 2 0 0 0-2 2v3\"/><path d=\"M21 21v.01\"/>"
            "<path d=\"M12 7v3a2 2 0 0 1-2 2H7\"/><path d=\"M3 12h.01\"/><path d=\"M12 3h.01\"/>"
            "<path d=\"M12 16v.01\"/><path d=\"M16 12h1\"/><path d=\"M21 12v.01\"/><path d=\"M12 "
            "21v-1\"/>");
    case Glyph::globe:
        return QStringLiteral(
            "<circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"M12 2a14.5 14.5 0 0 0 0 20 14.5 "
            "14.5 0 0 0 0-20\"/><path d=\"M2 12h20\"/>");
    case Glyph::checkCircle:
        return QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"m9 12 2 2 4-4\"/>");
    case Glyph::xCircle:
        return QStringLiteral(
            "<circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"m15 9-6 6\"/><path d=\"m9 9 6 6\"/>");
    case Glyph::arrowLeft:
        return QStringLiteral("<path d=\"m12 19-7-7 7-7\"/><path d=\"M19 12H5\"/>");
    case Glyph::puzzle:
        return QStringLiteral(
            "<path d=\"M19.439 7.85c-.049.322.059.648.289.878l1.568 1.568c.47.47.706 1.087.706 "
            "1.704s-.235 1.233-.706 1.704l-1.611 1.611a.98.98 0 0 1-.837.276c-.47-.07-.802-.48-"
            ".968-.925a2.501 2.501 0 1 0-3.214 3.214c.446.166.855.497.925.968a.979.979 0 0 1-.276"
            ".837l-1.61 1.61a2.404 2.404 0 0 1-1.705.707 2.402 2.402 0 0 1-1.704-.706l-1.568-1.568a"
            "1.026 1.026 0 0 0-.877-.29c-.493.074-.84.504-1.02.968a2.5 2.5 0 1 1-3.237-3.237c.464-"
            ".18.894-.527.967-1.02a1.026 1.026 0 0 0-.289-.877l-1.568-1.568A2.402 2.402 0 0 1 1.998 "
            "12c0-.617.236-1.234.706-1.704L4.23 8.77c.24-.24.581-.353.917-.303.515.077.877.528 1.073"
            " 1.01a2.5 2.5 0 1 0 3.259-3.259c-.482-.196-.933-.558-1.01-1.073-.05-.336.062-.676.303-"
            ".917l1.525-1.525A2.402 2.402 0 0 1 12 1.998c.617 0 1.234.236 1.704.706l1.568 1.568c.23"
            ".23.556.338.877.29.493-.074.84-.504 1.02-.968a2.5 2.5 0 1 1 3.237 3.237c-.464.18-.894"
            ".527-.967 1.02Z\"/>");
    case Glyph::calendar:
        return QStringLiteral(
            "<path d=\"M8 2v4\"/><path d=\"M16 2v4\"/><rect width=\"18\" height=\"18\" x=\"3\" "
            "y=\"4\" rx=\"2\"/><path d=\"M3 10h18\"/>");
    case Glyph::check:
        return QStringLiteral("<path d=\"M20 6 9 17l-5-5\"/>");
    case Glyph::chevronLeft:
        return QStringLiteral("<path d=\"m15 18-6-6 6-6\"/>");
    case Glyph::chevronRight:
        return QStringLiteral("<path d=\"m9 18 6-6-6-6\"/>");
    case Glyph::close:
        return QStringLiteral("<path d=\"M18 6 6 18\"/><path d=\"m6 6 12 12\"/>");
    case Glyph::alertCircle:
        return QStringLiteral(
            "<circle cx=\"12\" cy=\"12\" r=\"10\"/><line x1=\"12\" x2=\"12\" y1=\"8\" y2=\"12\"/>"
            "<line x1=\"12\" x2=\"12.01\" y1=\"16\" y2=\"16\"/>");
    case Glyph::sparkles:
        return QStringLiteral(
            "<path d=\"M9.937 15.5A2 2 0 0 0 8.5 14.063l-6.135-1.582a.5.5 0 0 1 0-.962L8.5 "
            "9.936A2 2 0 0 0 9.937 8.5l1.582-6.135a.5.5 0 0 1 .963 0L14.063 8.5A2 2 0 0 0 15.5 "
            "9.937l6.135 1.581a.5.5 0 0 1 0 .964L15.5 14.063a2 2 0 0 0-1.437 1.437l-1.582 6.135a.5"
            ".5 0 0 1-.963 0z\"/>");
    }
    // Reached only for a value without a case; glyphSvg() then yields a valid but blank picture.
    return {};
}
} // namespace

// The size sets only the outer width and height, while the viewBox stays at 24, so shapes and
// stroke scale together: at 18 everything is drawn at 0.75. Both %1 marks take the size, and the
// body goes in last so that its text is not searched for placeholders.
QString glyphSvg(Glyph glyph, int size) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 24 "
               "24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\">%2</svg>")
        .arg(size)
        .arg(body(glyph));
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color) {
    return LucideIcons::render(glyphSvg(glyph, size), size, color);
}

// Uses the same object name as the card of the sign-up page, so one style rule can cover both. The
// name is therefore not unique for lookups.
QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("FormCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    return frame;
}

QLabel* label(const QString& text, const QString& role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // With an empty role the property stays unset, so selectors on role do not match. Changing it
    // after the label has been styled would need a repolish, as Qt does not re-evaluate such
    // selectors by itself.
    if (!role.isEmpty())
        l->setProperty("role", role);
    return l;
}

QLabel* iconLabel(const QPixmap& pixmap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(pixmap);
    // Uses the logical size, not the pixel count: a 36 by 36 pixmap with a device pixel ratio of 2
    // gives an 18 by 18 label.
    l->setFixedSize(pixmap.deviceIndependentSize().toSize());
    return l;
}

// Shows the text as given, so rounding and any currency sign must already be in it. The colour is
// fixed and does not follow the theme.
QLabel* priceLabel(const QString& priceText, int pixelSize, QWidget* parent) {
    auto* l = new QLabel(priceText, parent);
    l->setStyleSheet(QStringLiteral("color: #EF4444; font-size: %1px; font-weight: 700;").arg(pixelSize));
    return l;
}

// QColor::name() writes #rrggbb without alpha, so a translucent colour comes out solid.
QLabel* chip(const QString& text, const QColor& foreground, const QColor& background, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 6px; "
                                    "font-size: 12px;")
                         .arg(foreground.name(), background.name()));
    return l;
}

// Empties the layout but keeps the layout itself, which must not be null. Index 0 is taken each
// time because the remaining items move up, until takeAt() returns null.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deferred deletion lets this run from a signal of one of the widgets being removed; they
        // exist until control returns to the event loop.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // A nested layout is its own item.
        if (QLayout* child = item->layout())
            clearLayout(child);
        // takeAt() passes ownership to the caller, so spacers and nested layouts are freed here. A
        // nested layout has to be emptied first, since deleting it would not delete its widgets.
        delete item;
    }
}

QWidget* methodsErrorRow(const QString& message, const std::function<void()>& retry, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("MethodsError"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(iconLabel(glyphPixmap(Glyph::alertCircle, 18, kRed), line));
    auto* error = label(message, {}, line);
    error->setStyleSheet(QStringLiteral("color: #EF4444;"));
    row->addWidget(error);
    auto* again = new QPushButton(QStringLiteral("重试"), line);
    again->setProperty("role", "link");
    again->setCursor(Qt::PointingHandCursor);
    // The callback is copied, as the caller's reference may be gone by the time of the click. It
    // may be empty, and calling an empty std::function throws. The row as context ends the
    // connection when the row is destroyed.
    QObject::connect(again, &QPushButton::clicked, line, [retry] {
        if (retry)
            retry();
    });
    row->addWidget(again);
    row->addStretch();
    return line;
}

// Rounds to hundredths and drops at most one trailing zero, so at least one decimal remains: 12
// gives "12.0", 12.5 gives "12.5" and 12.34 gives "12.34".
QString priceOneDecimal(double value) {
    const double rounded = std::round(value * 100.0) / 100.0;
    QString text = QString::number(rounded, 'f', 2);
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

// Whole amounts lose their decimals and others get exactly two: 30 gives "30", 29.9 gives "29.90".
// The tolerance absorbs floating-point noise only, so 29.999 is not whole and comes out as
// "30.00".
QString priceWholeOrTwo(double value) {
    if (std::abs(value - std::round(value)) < 1e-9)
        return QString::number(qint64(std::llround(value)));
    return QString::number(value, 'f', 2);
}

} // namespace tarnwick::commerce_ui
