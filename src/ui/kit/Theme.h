#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace tarnwick {

// The client's colours. The brand colours are the same in both themes; surfaces and text follow the
// light or dark theme, which follows the system setting.
struct ThemeColors {
    static inline const QColor primary{0xFF, 0x8F, 0x00};
    static inline const QColor secondary{0xFF, 0xB7, 0x33};
    static inline const QColor primaryContainer{0xFF, 0xF3, 0xE0};
    static inline const QColor error{0xEF, 0x44, 0x44};
    static inline const QColor success{0x00, 0xB8, 0x72};
    static inline const QColor warning{0xF5, 0x9E, 0x0B};
    static inline const QColor toastDefault{0x37, 0x41, 0x51};
    static inline const QColor muted{0x9C, 0xA3, 0xAF};

    QColor page;
    QColor surface;
    QColor text;
    QColor secondaryText;
    QColor border;
    QColor fieldFill;
};

// Applies the light or dark theme to the application and switches when the system palette changes.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    // Installs the style sheet for the current system setting and starts following it.
    void install();
    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    const ThemeColors& colors() const;

    static const ThemeColors& light();
    static const ThemeColors& dark();
    static QString styleSheet(const ThemeColors& colors);
    static bool systemPrefersDark();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Theme() = default;
    void apply();

    bool m_dark = false;
    bool m_installed = false;
    bool m_applying = false;
};

} // namespace tarnwick
