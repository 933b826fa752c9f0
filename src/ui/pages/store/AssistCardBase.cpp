/*
 * Builds a card's fixed skeleton once and then refills it for whichever assistant it is bound to.
 * The constructor creates the labels, the tag chips and two empty layouts for subclasses to fill;
 * bindScript changes texts and visibility without making widgets. Child colours come from style
 * sheets set in applyTheme, while background, border and highlight are painted directly from the
 * hover and highlight flags. Theme changes run applyTheme again, so colours need no new binding.
 */
#include "ui/pages/store/AssistCardBase.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
constexpr int kTagCount = 3;

// A card is a group of controls named by its assistant; as a plain frame, screen readers would take it
// for a top-level window ("frame").
QAccessibleInterface* cardAccessible(const QString& key, QObject* object) {
    // Qt asks with the class name and then with those of the base classes, so subclasses of the
    // card are matched here as well. Returning null leaves other objects to the next factory.
    if (key != QLatin1String("tarnwick::AssistCardBase") || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
}
} // namespace

AssistCardBase::AssistCardBase(QString iconSvg, QWidget* parent)
    : QFrame(parent)
    , m_iconSvg(std::move(iconSvg)) {
    // The static local installs the factory once, when the first card is made; the comma
    // expression merely gives the initializer a value.
    static const bool accessibleFactory = (QAccessible::installFactory(cardAccessible), true);
    Q_UNUSED(accessibleFactory);
    setObjectName(QStringLiteral("AssistCard"));
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(44, 44);
    m_icon->setAlignment(Qt::AlignCenter);
    header->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("CardName"));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    titles->addWidget(m_name);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("CardVersion"));
    titles->addWidget(m_version);
    // The stretch gives the titles the spare width, which pushes the badge to the right edge and
    // leaves the name room before it is shortened.
    header->addLayout(titles, 1);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("CardBadge"));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(header);

    m_tagRow = new QWidget(this);
    auto* tags = new QHBoxLayout(m_tagRow);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(6);
    // The chips are made once; bindScript fills and hides them, so binding a card during scrolling
    // creates no widgets.
    for (int i = 0; i < kTagCount; ++i) {
        auto* chip = new QLabel(m_tagRow);
        chip->setObjectName(QStringLiteral("CardTag"));
        m_tags.append(chip);
        tags->addWidget(chip);
    }
    tags->addStretch();
    column->addWidget(m_tagRow);

    m_divider = new QFrame(this);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    // The stretch lets the content area take the spare height, which keeps the actions at the
    // bottom of the card.
    column->addLayout(m_content, 1);
    m_actions = new QVBoxLayout;
    m_actions->setSpacing(8);
    column->addLayout(m_actions);

    // The lambda makes a virtual call, so a later theme change reaches a subclass's override.
    connect(&Theme::instance(), &Theme::changed, this, [this] { applyTheme(); });
    // During construction this runs the base version, not an override; a subclass has to style its
    // own widgets in its own constructor.
    applyTheme();
}

// Both outcomes of each choice are written out, such as text and no text or shown and hidden,
// because the card may still hold the previous assistant's values.
void AssistCardBase::bindScript(const ScriptModel& script) {
    m_script = script;
    m_name->setFullText(script.name);
    m_version->setText(script.version.isEmpty() ? QString() : QStringLiteral("v") + script.version);
    m_version->setVisible(!script.version.isEmpty());
    // Forced delisting is tested first, so it wins when both flags are set.
    if (script.isForceOffline) {
        m_badge->setText(QStringLiteral("🚫 强制下架"));
        m_badge->setToolTip(QStringLiteral("该辅助已被强制下架，无法启动。"));
        m_badge->setProperty("tone", "error");
    } else if (script.isOffline) {
        m_badge->setText(QStringLiteral("🏷️ 下架"));
        m_badge->setToolTip(QStringLiteral("辅助已下架，可继续使用但无法续订。"));
        m_badge->setProperty("tone", "warning");
    } else {
        m_badge->clear();
        m_badge->setToolTip(QString());
    }
    m_badge->setVisible(script.isForceOffline || script.isOffline);
    for (int i = 0; i < kTagCount; ++i) {
        // With two tags the first two chips are filled and the third is emptied and hidden; tags
        // beyond kTagCount are dropped.
        const bool shown = i < script.tags.size();
        m_tags[i]->setText(shown ? script.tags.at(i) : QString());
        m_tags[i]->setVisible(shown);
    }
    // Hiding the whole row, not just its chips, also removes the gap it would take in the column.
    m_tagRow->setVisible(!script.tags.isEmpty());
    setAccessibleName(script.name);
    applyBadgeTone();
}

void AssistCardBase::updateIcon() {
    const QColor color = ThemeColors::primary;
    // The fallback is chosen on each call, so m_iconSvg stays empty and the default icon is drawn
    // again after a theme change.
    const QString svg = m_iconSvg.isEmpty() ? CardIcons::puzzle(color) : m_iconSvg;
    m_icon->setPixmap(LucideIcons::render(svg, 24, color));
}

void AssistCardBase::applyBadgeTone() {
    const QString tone = m_badge->property("tone").toString();
    // Skips rebuilding the style sheet when cards with the same tone are bound again. An empty
    // tone, as before the first badge, does not count as unchanged, so the badge gets a style at
    // construction.
    if (tone == m_badgeTone && !tone.isEmpty())
        return;
    m_badgeTone = tone;
    const QColor color = tone == QLatin1String("error") ? ThemeColors::error : ThemeColors::warning;
    // The fill is the text colour at 12 percent opacity, so both follow from the tone.
    QColor fill = color;
    fill.setAlphaF(0.12);
    m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 6px; "
                                          "font-size: 12px;")
                               .arg(cssColor(color), cssColor(fill)));
}

void AssistCardBase::applyTheme() {
    const ThemeColors& c = Theme::instance().colors();
    QColor iconBox = ThemeColors::primary;
    // The tint is stronger in the dark theme, where a faint one would hardly stand out from the
    // surface.
    iconBox.setAlphaF(Theme::instance().isDark() ? 0.18 : 0.10);
    m_icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssColor(iconBox)));
    updateIcon();
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.text)));
    m_version->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(c.secondaryText)));
    applyBadgeTone();
    QColor chipFill = ThemeColors::primary;
    chipFill.setAlphaF(Theme::instance().isDark() ? 0.20 : 0.10);
    for (QLabel* chip : std::as_const(m_tags))
        chip->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 8px; "
                           "font-size: 12px;")
                .arg(cssColor(Theme::instance().isDark() ? ThemeColors::secondary : QColor(0xB4, 0x5F, 0x06)),
                     cssColor(chipFill)));
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(c.border)));
    // paintEvent reads the theme colours itself, so the frame needs a repaint besides the new
    // style sheets.
    update();
}

void AssistCardBase::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void AssistCardBase::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QFrame::leaveEvent(event);
}

void AssistCardBase::setHighlighted(bool highlighted) {
    // Binding a card again with the same mark costs no repaint.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void AssistCardBase::paintEvent(QPaintEvent*) {
    const ThemeColors& c = Theme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen width in the plain and the highlighted state, 1.0 and 3.0, so the stroke drawn
    // along the path stays inside the widget.
    const qreal inset = m_highlighted ? 1.5 : 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, c.surface);
    // The translucent tint is laid over the opaque surface; without that surface the parent would
    // show through.
    if (m_highlighted) {
        QColor tint = ThemeColors::primary;
        tint.setAlphaF(Theme::instance().isDark() ? 0.16 : 0.08);
        painter.fillPath(path, tint);
    }
    QPen pen(m_hovered || m_highlighted ? ThemeColors::primary : c.border);
    // The highlight's width wins over the hover width when both apply.
    pen.setWidthF(m_highlighted ? 3.0 : m_hovered ? 1.5 : 1.0);
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace tarnwick
