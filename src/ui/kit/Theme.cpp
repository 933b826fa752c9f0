/*
 * Keeps one light-or-dark flag and turns it into a single style sheet for the whole application.
 * Changes of theme go through apply(), which first lays fading pictures of the old look over the
 * open windows, then replaces the style sheet and last announces the change. The application-wide
 * event filter leads there when the system palette changes, and also prepares menus as they are
 * polished. install() has to run once for the font, the filter and the fades to take effect.
 */
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QStyleHints>

namespace tarnwick {

Theme& Theme::instance() {
    static Theme theme;
    return theme;
}

// The values are matched to the fields of ThemeColors by position: page, surface, text,
// secondaryText, border, fieldFill, brandFrom, brandTo, brandCard, toast. All are QColor, so a
// swapped pair still compiles, and a new field needs its value at the same place here and in
// dark(). Only brandCard is translucent.
const ThemeColors& Theme::light() {
    static const ThemeColors colors{QColor(0xF5, 0xF6, 0xF8),       Qt::white,
                                    QColor(0x11, 0x18, 0x27),       QColor(0x6B, 0x72, 0x80),
                                    QColor(0xE5, 0xE7, 0xEB),       QColor(0xF9, 0xFA, 0xFB),
                                    QColor(0xFF, 0xF3, 0xE0),       QColor(0xFF, 0xE0, 0xB2),
                                    QColor(0xFF, 0xFF, 0xFF, 0xBF), QColor(0x37, 0x41, 0x51)};
    return colors;
}

const ThemeColors& Theme::dark() {
    static const ThemeColors colors{
        QColor(0x1A, 0x1A, 0x2E), QColor(0x2D, 0x2D, 0x42), Qt::white,
        QColor(0x9C, 0xA3, 0xAF), QColor(0x3F, 0x3F, 0x5A), QColor(0x23, 0x23, 0x38),
        QColor(0x2D, 0x2D, 0x42), QColor(0x3D, 0x31, 0x2A), QColor(0x12, 0x12, 0x12, 0x8C),
        QColor(0x4B, 0x55, 0x63)};
    return colors;
}

const ThemeColors& Theme::colors() const {
    return m_dark ? dark() : light();
}

bool Theme::systemPrefersDark() {
    // The platform palette is the application palette as long as nobody overrides it; a dark window
    // colour is how the system's dark setting shows up on every platform Qt 6.4 supports.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// May be called again: the font and the filter are set up the first time only, but the system
// setting is read and applied on each call, replacing a choice made through setDark().
void Theme::install() {
    if (!m_installed) {
        m_installed = true;
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Noto Sans CJK SC")});
        font.setPixelSize(14);
        QApplication::setFont(font);
        qApp->installEventFilter(this);
    }
    m_dark = systemPrefersDark();
    apply();
}

// Before install() even an unchanged value is applied, since no style sheet may be set yet;
// afterwards it returns early and spares a restyle and a fade. The choice holds until a palette
// event finds the system setting different from it.
void Theme::setDark(bool dark) {
    if (dark == m_dark && m_installed)
        return;
    m_dark = dark;
    apply();
}

// The property marks a menu as done, so calling this by hand and again from the polish event does
// the work once. Null is ignored.
void Theme::styleMenu(QWidget* menu) {
    if (!menu || menu->property("tarnwickMenu").toBool())
        return;
    menu->setProperty("tarnwickMenu", true);
    menu->setAttribute(Qt::WA_TranslucentBackground);
}

// Installed on the application, so it sees the events of its objects as well; it only observes,
// and the base class lets each event through.
bool Theme::eventFilter(QObject* watched, QEvent* event) {
    // Menus are polished before their window exists, which is when a transparent background can
    // still be chosen.
    if (event->type() == QEvent::Polish && watched->inherits("QMenu") && !m_applying)
        styleMenu(static_cast<QWidget*>(watched));
    // Widgets receive palette and theme events of their own, so only the application's are acted
    // on. Those that arrive while apply() runs are ignored, or setting the style sheet could lead
    // back into apply().
    if (watched == qApp && !m_applying &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        const bool dark = systemPrefersDark();
        if (dark != m_dark) {
            m_dark = dark;
            apply();
        }
    }
    return QObject::eventFilter(watched, event);
}

void Theme::fadeFromCurrentLook() {
    // A picture of each visible window in its old colours lies over it and fades out while the new
    // colours are already drawn beneath.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Qt::Popup is several bits, 0x9, and shares 0x1 with a plain Qt::Window, so testing for a
        // non-zero result would skip every window. Comparing with the full value skips menus, and
        // also tool windows and tooltips, whose types contain the same bits.
        if (!top->isVisible() || top->isMinimized() || (top->windowFlags() & Qt::Popup) == Qt::Popup ||
            top->size().isEmpty())
            continue;
        // The window owns the veil, and the veil owns its effect and its animation, so closing the
        // window in mid-fade frees them all.
        auto* veil = new QLabel(top);
        veil->setObjectName(QLatin1String(kTransitionName));
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Must be taken before the new style sheet is set. If an earlier fade is still running,
        // its veil is in the picture too, so the new fade starts from what the user sees at that
        // moment.
        veil->setPixmap(top->grab());
        veil->setGeometry(top->rect());
        auto* opacity = new QGraphicsOpacityEffect(veil);
        veil->setGraphicsEffect(opacity);
        auto* fade = new QPropertyAnimation(opacity, "opacity", veil);
        fade->setDuration(kTransitionMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
        // A child added to a window that is already visible stays hidden until it is shown;
        // raising it puts it above the window's other children.
        veil->show();
        veil->raise();
        fade->start();
    }
}

void Theme::apply() {
    // Set before the pictures are taken, because grabbing a window and restyling can both send
    // events through eventFilter().
    m_applying = true;
    if (m_installed)
        fadeFromCurrentLook();
    qApp->setStyleSheet(styleSheet(colors()));
    m_applying = false;
    // Sent last, when colors() and the style sheet already agree, so a listener that redraws its
    // pictures gets the new colours, and one that calls setDark() finds the filter active again.
    emit changed();
}

QString Theme::styleSheet(const ThemeColors& c) {
    // Drops the alpha channel, so it suits opaque colours only: the light page becomes #F5F6F8.
    const auto hex = [](const QColor& color) { return color.name(QColor::HexRgb).toUpper(); };
    const auto rgba = [](const QColor& color) {
        // Keeps the alpha as a fraction with two decimals: the light brandCard has 0xBF, 191 /
        // 255, and gives rgba(255,255,255,0.75).
        return QStringLiteral("rgba(%1,%2,%3,%4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF(), 0, 'f', 2);
    };
    // Names between percent signs stand for theme colours; colours written out are the same in
    // both themes. A radio button keeps its outer size when checked: 14 + 2 * 1 and 6 + 2 * 5 are
    // both 16 px, and the radius of 8 makes it round. Rules with [role] or [tone] read a property
    // when the widget is polished, so a property changed later needs a repolish to show.
    QString css = QStringLiteral(R"(
QWidget { color: %TEXT%; }
QToolTip { color: #FFFFFF; background: #374151; border: none; padding: 4px 8px; border-radius: 4px; }
#PageBackground, #ShellContent { background: %PAGE%; }
#Surface, #TopBar, #Sidebar, #FormCard, #DialogCard { background: %SURFACE%; }
#TopBar { border-bottom: 1px solid %BORDER%; }
#Sidebar { border-right: 1px solid %BORDER%; }
#FormCard, #DialogCard { border-radius: 12px; }
#DialogCard { border: 1px solid %BORDER%; }
QLabel[role="title"] { font-size: 24px; font-weight: 700; color: %TEXT%; }
QLabel[role="heading"] { font-size: 18px; font-weight: 700; color: %TEXT%; }
QLabel[role="secondary"] { color: %SECONDARY%; }
QLabel[role="fieldLabel"] { font-size: 14px; font-weight: 500; color: %TEXT%; }
QLabel[role="fieldError"] { font-size: 12px; color: #EF4444; }
QPushButton { border-radius: 8px; padding: 0 16px; min-height: 34px; }
QPushButton[role="primary"] { background: #FF8F00; color: #FFFFFF; border: 1px solid #FF8F00; font-size: 15px; font-weight: 600; }
QPushButton[role="primary"]:hover { background: #FFA124; border-color: #FFA124; }
QPushButton[role="primary"]:pressed { background: #E67F00; border-color: #E67F00; }
QPushButton[role="primary"]:disabled { background: #FFC980; border-color: #FFC980; color: #FFFFFF; }
QPushButton[role="secondary"] { background: %SURFACE%; color: %TEXT%; border: 1px solid %BORDER%; }
QPushButton[role="secondary"]:hover { border-color: #FF8F00; color: #FF8F00; }
QPushButton[role="link"] { background: transparent; border: none; color: #FF8F00; padding: 0; min-height: 0; }
QPushButton[role="link"]:hover { text-decoration: underline; }
QToolButton[role="chrome"] { background: transparent; border: none; border-radius: 6px; }
QToolButton[role="chrome"]:hover { background: %FIELD%; }
QToolButton[role="close"] { background: transparent; border: none; border-radius: 6px; }
QToolButton[role="close"]:hover { background: #EF4444; }
QCheckBox { spacing: 6px; color: %SECONDARY%; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %BORDER%; border-radius: 4px; background: %SURFACE%; }
QCheckBox::indicator:checked { background: #FF8F00; border-color: #FF8F00; image: url(:/tarnwick/check.svg); }
QRadioButton { spacing: 6px; color: %TEXT%; }
QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid #9CA3AF; border-radius: 8px; background: %SURFACE%; }
QRadioButton::indicator:checked { border: 5px solid #FF8F00; width: 6px; height: 6px; background: %SURFACE%; }
QScrollArea { background: transparent; border: none; }
QPushButton[role="entry"] { text-align: left; padding: 0 12px; border: 1px solid %BORDER%; border-radius: 8px; background: %FIELD%; color: %TEXT%; font-size: 14px; min-height: 46px; }
QPushButton[role="entry"]:hover { border-color: #FF8F00; }
QLabel[role="brandName"] { font-size: 22px; font-weight: 700; background: transparent; }
QLabel[role="hint"] { font-size: 12px; color: #9CA3AF; }
QLabel[role="strength"] { font-size: 12px; }
QLabel[role="badge"] { background: #FFF3E0; border-radius: 18px; }
#TopBar QLabel { background: transparent; }
#TopBarDivider { background: %BORDER%; }
#SidebarTile { border: none; border-left: 4px solid transparent; background: transparent; }
#SidebarTile:hover { background: rgba(255,143,0,0.06); }
#SidebarTile[selected="true"] { border-left-color: #FF8F00; background: rgba(255,143,0,0.10); }
#SidebarLabel { color: #9CA3AF; font-size: 12px; background: transparent; }
#SidebarTile[selected="true"] #SidebarLabel { color: #FF8F00; font-weight: 600; }
#Breadcrumb { background: %SURFACE%; border-bottom: 1px solid %BORDER%; }
#Breadcrumb QLabel { color: %SECONDARY%; font-size: 13px; background: transparent; }
#Breadcrumb QLabel[current="true"] { color: %TEXT%; font-weight: 600; }
#BrandSection { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %BRANDFROM%, stop:1 %BRANDTO%); border-radius: 16px; }
#BrandSection QLabel { background: transparent; color: %TEXT%; font-size: 15px; }
#BrandSection QLabel[role="brandName"] { font-size: 28px; font-weight: 800; }
#BrandSection QLabel[role="slogan"] { font-size: 16px; font-weight: 600; color: %SECONDARY%; }
#BrandSection QLabel[role="featureBadge"] { background: %SURFACE%; border-radius: 10px; }
#BrandPicture { background: %BRANDCARD%; border-radius: 16px; }
#ErrorBanner { background: rgba(239,68,68,0.08); border: 1px solid rgba(239,68,68,0.30); border-radius: 8px; }
#ErrorBannerText { color: #EF4444; font-size: 13px; background: transparent; }
#Toast { background: %TOAST%; color: #FFFFFF; border-radius: 8px; padding: 12px 16px; font-size: 14px; }
#Toast[tone="success"] { background: #00B872; }
#Toast[tone="error"] { background: #EF4444; }
#Toast[tone="warning"] { background: #F59E0B; }
QMenu { background: %SURFACE%; border: 1px solid %BORDER%; border-radius: 10px; padding: 6px; }
QMenu::item { color: %TEXT%; padding: 8px 28px 8px 12px; border-radius: 6px; background: transparent; }
QMenu::item:selected { background: %SELECTED%; color: #FF8F00; }
QMenu::item:disabled { color: %SECONDARY%; }
QMenu::separator { height: 1px; background: %BORDER%; margin: 4px 8px; }
QMenu::icon { padding-left: 8px; }
)");
    // The closing percent sign keeps %BRANDFROM% and %BRANDTO% apart, and no inserted value
    // contains one, so the order is free. A new placeholder needs its own replacement here, or its
    // rule keeps the raw name.
    css.replace(QLatin1String("%TEXT%"), hex(c.text))
        .replace(QLatin1String("%PAGE%"), hex(c.page))
        .replace(QLatin1String("%SURFACE%"), hex(c.surface))
        .replace(QLatin1String("%BORDER%"), hex(c.border))
        .replace(QLatin1String("%SECONDARY%"), hex(c.secondaryText))
        .replace(QLatin1String("%FIELD%"), hex(c.fieldFill))
        .replace(QLatin1String("%BRANDFROM%"), hex(c.brandFrom))
        .replace(QLatin1String("%BRANDTO%"), hex(c.brandTo))
        .replace(QLatin1String("%BRANDCARD%"), rgba(c.brandCard))
        .replace(QLatin1String("%TOAST%"), hex(c.toast))
        .replace(QLatin1String("%SELECTED%"), QStringLiteral("rgba(255,143,0,0.12)"));
    return css;
}

} // namespace tarnwick
