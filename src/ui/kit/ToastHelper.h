#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QTimer;

namespace tarnwick {

// Short transient messages at the bottom of the window, 16 pixels from its edges. At most one toast is
// visible: a new one replaces the one shown before at once.
class ToastHelper {
public:
    // The window the toasts float over (the application's one window).
    static void setHost(QWidget* host);
    static QWidget* host();

    static void show(const QString& message, std::optional<std::chrono::milliseconds> duration = std::nullopt,
                     std::optional<QColor> color = std::nullopt);
    static void showSuccess(const QString& message);
    static void showError(const QString& message);
    static void showWarning(const QString& message);
    static void dismiss();

    // The visible toast, for screens that must know what is shown (and for tests).
    static QLabel* current();
    static QString currentText();
    static QColor currentColor();
    // While muted, error and warning toasts are not shown (an outage shown once elsewhere would otherwise
    // raise one per failed request).
    static void setErrorsMuted(bool muted);
    // Multiplies every toast duration; tests shrink it.
    static void setTimeScale(double scale);
};

} // namespace tarnwick
