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
    // The sign-in brand panel's gradient, the picture card on it and the neutral toast.
    QColor brandFrom;
    QColor brandTo;
    QColor brandCard;
    QColor toast;
};

// Applies the light or dark theme to the application and switches when the system palette changes.
// Colours live in one application style sheet (widgets pick them by object name or "role"); widgets
// that draw pictures in theme colours redraw them on `changed()`. A switch cross-fades the visible
// windows from their old look in 200 ms.
class Theme : public QObject {
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 200;
    static inline const char* const kTransitionName = "ThemeTransition";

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
    // Gives a pop-up menu the client's look: rounded corners on a transparent window (colours come from
    // the style sheet).
    // Every QMenu gets it when first polished; call it for a menu that must look right before that.
    static void styleMenu(QWidget* menu);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Theme() = default;
    void apply();
    void fadeFromCurrentLook();

    bool m_dark = false;
    bool m_installed = false;
    bool m_applying = false;
};

} // namespace tarnwick
