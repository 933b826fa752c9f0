#include "ui/kit/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QStyleHints>

namespace tarnwick {

Theme& Theme::instance() {
    static Theme theme;
    return theme;
}

const ThemeColors& Theme::light() {
    static const ThemeColors colors{QColor(0xF5, 0xF6, 0xF8), Qt::white,
                                    QColor(0x11, 0x18, 0x27), QColor(0x6B, 0x72, 0x80),
                                    QColor(0xE5, 0xE7, 0xEB), QColor(0xF9, 0xFA, 0xFB)};
    return colors;
}

const ThemeColors& Theme::dark() {
    static const ThemeColors colors{
        QColor(0x1A, 0x1A, 0x2E), QColor(0x2D, 0x2D, 0x42), Qt::white,
        QColor(0x9C, 0xA3, 0xAF), QColor(0x3F, 0x3F, 0x5A), QColor(0x23, 0x23, 0x38)};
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

void Theme::setDark(bool dark) {
    if (dark == m_dark && m_installed)
        return;
    m_dark = dark;
    apply();
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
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

void Theme::apply() {
    m_applying = true;
    qApp->setStyleSheet(styleSheet(colors()));
    m_applying = false;
    emit changed();
}

QString Theme::styleSheet(const ThemeColors& c) {
    const auto hex = [](const QColor& color) { return color.name(QColor::HexRgb).toUpper(); };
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
QPushButton { border-radius: 8px; padding: 0 16px; min-height: 36px; }
QPushButton[role="primary"] { background: #FF8F00; color: #FFFFFF; border: none; font-size: 15px; font-weight: 600; }
QPushButton[role="primary"]:hover { background: #FFA124; }
QPushButton[role="primary"]:pressed { background: #E67F00; }
QPushButton[role="primary"]:disabled { background: #FFC980; color: #FFFFFF; }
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
QScrollArea { background: transparent; border: none; }
)");
    css.replace(QLatin1String("%TEXT%"), hex(c.text))
        .replace(QLatin1String("%PAGE%"), hex(c.page))
        .replace(QLatin1String("%SURFACE%"), hex(c.surface))
        .replace(QLatin1String("%BORDER%"), hex(c.border))
        .replace(QLatin1String("%SECONDARY%"), hex(c.secondaryText))
        .replace(QLatin1String("%FIELD%"), hex(c.fieldFill));
    return css;
}

} // namespace tarnwick
