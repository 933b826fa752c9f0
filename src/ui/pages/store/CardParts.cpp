/*
 * Supplies the shared pieces of the cards: SVG icon texts, style sheet helpers, a label that
 * shortens its text to fit, and a button with three looks. The icon functions put a colour into
 * SVG text, so a changed colour calls for a new text. ElidedLabel keeps the full text apart from
 * the one displayed and fits it again when its size changes. CardButton remembers its icon and
 * look, which lets it restyle itself on theme changes and skip the work when neither has changed.
 */
#include "ui/pages/store/CardParts.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

namespace tarnwick {

namespace {
// The size fills both %1 places. Colour and body go in together through one arg call, so a percent
// sign in one of them is not taken for a placeholder.
QString stroke(const QString& body, const QColor& color, int size) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 24 24\" "
               "fill=\"none\" stroke=\"%2\" stroke-width=\"2\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\">%3</svg>")
        .arg(size)
        .arg(LucideIcons::colorText(color), body);
}
} // namespace

// The colours are those of the moment of the call; the caller has to ask again after a theme
// change.
QString toolButtonStyle() {
    const ThemeColors& c = Theme::instance().colors();
    return QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 10px; }"
                          "QToolButton:hover { border-color: %3; }"
                          "QToolButton:disabled { background: %4; }")
        .arg(cssColor(c.surface), cssColor(c.border), cssColor(ThemeColors::primary), cssColor(c.fieldFill));
}

QString cssColor(const QColor& color) {
    // The colour parts run from 0 to 255 and alpha from 0 to 1, so opaque red becomes
    // rgba(255,0,0,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QString CardIcons::puzzle(const QColor& color, int size) {
    return stroke(
        QStringLiteral(
            "<path d=\"M19.44 7.85c-.05.32.06.65.29.88l1.57 1.57c.47.47.7 1.09.7 1.7s-.23 1.24-.7 "
            "1.71l-1.61 1.61a.98.98 0 0 1-.84.27c-.47-.07-.8-.48-.97-.92a2.5 2.5 0 1 0-3.21 "
            "3.21c.44.17.85.5.92.97a.98.98 0 0 1-.27.84l-1.61 1.61a2.4 2.4 0 0 1-1.71.7 2.4 2.4 0 0 "
            "1-1.7-.7l-1.57-1.57a1.03 1.03 0 0 0-.88-.29c-.49.07-.84.5-1.02.97a2.5 2.5 0 1 "
            "1-3.24-3.24c.47-.18.9-.53.97-1.02a1.03 1.03 0 0 0-.29-.88L2.7 13.7A2.4 2.4 0 0 1 2 12c0-.62"
            ".24-1.23.7-1.7L4.23 8.77c.24-.24.58-.35.92-.3.51.08.88.53 1.07 1.01a2.5 2.5 0 1 0 "
            "3.26-3.26c-.48-.19-.93-.56-1.01-1.07-.05-.34.06-.68.3-.92L10.3 2.7A2.4 2.4 0 0 1 12 2c.62 "
            "0 1.23.24 1.7.7l1.57 1.57c.23.23.56.34.88.29.49-.07.84-.5 1.02-.97a2.5 2.5 0 1 1 3.24 "
            "3.24c-.47.18-.9.53-.97 1.02Z\"/>"),
        color, size);
}

QString CardIcons::refresh(const QColor& color, int size) {
    return stroke(QStringLiteral("<path d=\"M21 12a9 9 0 1 1-9-9c2.52 0 4.93 1 6.74 2.74L21 8\"/>"
                                 "<path d=\"M21 3v5h-5\"/>"),
                  color, size);
}

QString CardIcons::wifiOff(const QColor& color, int size) {
    return stroke(QStringLiteral("<path d=\"M12 20h.01\"/><path d=\"M8.5 16.43a5 5 0 0 1 7 0\"/>"
                                 "<path d=\"M5 12.86a10 10 0 0 1 5.17-2.69\"/>"
                                 "<path d=\"M19 12.86a10 10 0 0 0-2-1.52\"/>"
                                 "<path d=\"M2 8.82a15 15 0 0 1 4.18-2.64\"/>"
                                 "<path d=\"M22 8.82a15 15 0 0 0-11.29-3.76\"/><path d=\"m2 2 20 20\"/>"),
                  color, size);
}

QString CardIcons::chevronRight(const QColor& color, int size) {
    return stroke(QStringLiteral("<path d=\"m9 18 6-6-6-6\"/>"), color, size);
}

// Written out instead of going through stroke, which has a single colour: here the left, upward
// arrow takes the first colour and the right, downward arrow the second.
QString CardIcons::sortDirection(const QColor& up, const QColor& down, int size) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 24 24\" "
               "fill=\"none\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
               "<g stroke=\"%2\"><path d=\"m3 8 4-4 4 4\"/><path d=\"M7 4v16\"/></g>"
               "<g stroke=\"%3\"><path d=\"m21 16-4 4-4-4\"/><path d=\"M17 20V4\"/></g></svg>")
        .arg(size)
        .arg(LucideIcons::colorText(up), LucideIcons::colorText(down));
}

QString CardIcons::circleAlert(const QColor& color, int size) {
    return stroke(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><line x1=\"12\" x2=\"12\" y1=\"8\" "
                                 "y2=\"12\"/><line x1=\"12\" x2=\"12.01\" y1=\"16\" y2=\"16\"/>"),
                  color, size);
}

ElidedLabel::ElidedLabel(QWidget* parent, int lines)
    : QLabel(parent)
    , m_lines(lines) {
    // Ignoring the width hint lets the layout make the label narrower than its text. Otherwise a
    // long name would widen the card instead of being shortened.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Names are shown as written; with automatic detection, text that looks like markup would be
    // rendered as rich text.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    // The comparison uses the full text, since text() may hold a shortened form. A label that
    // displays nothing is fitted again even for the same text.
    if (text == m_full && !this->text().isEmpty())
        return;
    m_full = text;
    refit();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    // Before the first layout the width can be tiny or zero, so at least 10 pixels are assumed.
    const int available = std::max(10, contentsRect().width());
    const QFontMetrics metrics(font());
    QString shown = m_full;
    bool elided = false;
    if (m_lines <= 1) {
        shown = metrics.elidedText(m_full, Qt::ElideRight, available);
        elided = shown != m_full;
    } else {
        // Lay the text out in lines of the label's width; the last allowed line takes the ellipsis. The
        // lines are joined explicitly so that the label never wraps them into one more.
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QStringList lines;
        for (int line = 0; line < m_lines; ++line) {
            // An invalid line means the text is used up, so a short text gives fewer lines than
            // allowed.
            QTextLine textLine = layout.createLine();
            if (!textLine.isValid())
                break;
            textLine.setLineWidth(available);
            const int start = textLine.textStart();
            // If the last allowed line starts at character 20 and ends before the end of a
            // 50-character text, the rest from 20 on is shortened as a whole. Passing just that
            // line would lose the ellipsis, as it already fits. simplified turns line breaks into
            // spaces, so the rest stays on one line.
            if (line == m_lines - 1 && start + textLine.textLength() < m_full.size()) {
                lines << metrics.elidedText(m_full.mid(start).simplified(), Qt::ElideRight, available);
                elided = true;
            } else
                lines << m_full.mid(start, textLine.textLength()).trimmed();
        }
        layout.endLayout();
        shown = lines.join(QLatin1Char('\n'));
    }
    setText(shown);
    // The full text is offered as a tooltip when something was cut off; otherwise an older tooltip
    // is removed.
    setToolTip(elided ? m_full : QString());
}

CardButton::CardButton(QWidget* parent, int height)
    : QPushButton(parent) {
    // Set first, because restyle writes height() into the style sheet.
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    connect(&Theme::instance(), &Theme::changed, this, &CardButton::restyle);
}

void CardButton::setContent(const QString& iconSvg, const QString& text, Look look) {
    setText(text);
    setAccessibleName(text);
    // Cards are bound again while the grid scrolls: the style sheet is only rebuilt when the look changes.
    if (m_styled && iconSvg == m_icon && look == m_look)
        return;
    m_icon = iconSvg;
    m_look = look;
    restyle();
}

void CardButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // The style sheet's disabled rule recolours the text by itself, but the icon is rendered in a
    // fixed colour and has to be made again.
    if (event->type() == QEvent::EnabledChange)
        updateIcon();
}

void CardButton::restyle() {
    m_styled = true;
    const ThemeColors& c = Theme::instance().colors();
    // These starting values are the primary look; the branches below replace them for the other
    // two.
    QColor background = ThemeColors::primary;
    QColor foreground = Qt::white;
    QString border = QStringLiteral("none");
    if (m_look == Look::Outline) {
        background = c.surface;
        foreground = ThemeColors::primary;
        border = QStringLiteral("1px solid ") + cssColor(ThemeColors::primary);
    } else if (m_look == Look::Danger) {
        background = c.surface;
        foreground = ThemeColors::error;
        border = QStringLiteral("1px solid ") + cssColor(c.border);
    }
    QColor disabledFg = c.secondaryText;
    QColor disabledBg = c.fieldFill;
    // The first arg call fills %1 to %7 together and the second puts the height into both %8
    // places, so the style sheet asks for the same height as the constructor.
    setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: %3; border-radius: 8px; "
            "padding: 0 10px; font-size: 14px; font-weight: 600; min-height: %8px; max-height: %8px; }"
            "QPushButton:hover { border: 1px solid %4; }"
            "QPushButton:disabled { background: %5; color: %6; border: 1px solid %7; }")
            .arg(cssColor(background), cssColor(foreground), border, cssColor(ThemeColors::secondary),
                 cssColor(disabledBg), cssColor(disabledFg), cssColor(c.border))
            .arg(height()));
    updateIcon();
}

void CardButton::updateIcon() {
    const ThemeColors& c = Theme::instance().colors();
    // Repeats the text colours chosen in restyle; a change to a look has to be made in both places
    // so that icon and text match.
    const QColor foreground = m_look == Look::Primary  ? QColor(Qt::white)
                              : m_look == Look::Danger ? ThemeColors::error
                                                       : ThemeColors::primary;
    // Setting an empty icon removes the one left from an earlier binding.
    if (!m_icon.isEmpty())
        setIcon(LucideIcons::toIcon(m_icon, 16, isEnabled() ? foreground : c.secondaryText));
    else
        setIcon(QIcon());
}

} // namespace tarnwick
