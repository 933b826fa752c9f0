/*
 * Shows one short message at a time as a label along the bottom of a host window. Each new toast
 * dismisses the one before, picks its look through a style sheet property and starts a timer that
 * removes it. The host and the current toast are held in guarded pointers shared by all the
 * functions, so either may be destroyed elsewhere and then reads as null.
 */
#include "ui/kit/ToastHelper.h"

#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace tarnwick {
namespace {

QPointer<QWidget> g_host;
QPointer<QLabel> g_toast;
bool g_errorsMuted = false;
double g_timeScale = 1.0;

// Keeps the toast at the bottom edge when the window is resized.
class ToastPlacer : public QObject {
public:
    using QObject::QObject;
    static void place(QLabel* toast) {
        QWidget* parent = toast->parentWidget();
        if (!parent)
            return;
        const int width = parent->width() - 32;
        // The width is fixed before adjustSize(), as the height of wrapped text depends on it: a
        // 400 px host gives 368 px, with 16 px left on each side.
        toast->setFixedWidth(qMax(120, width));
        toast->adjustSize();
        toast->move(16, parent->height() - toast->height() - 16);
        toast->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && g_toast && watched == g_toast->parentWidget())
            place(g_toast);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ToastHelper::setHost(QWidget* host) {
    g_host = host;
}

QWidget* ToastHelper::host() {
    return g_host;
}

void ToastHelper::show(const QString& message, std::optional<std::chrono::milliseconds> duration,
                       std::optional<QColor> color) {
    // Comes before the host check, so the old toast goes even when there is no host for a new one.
    dismiss();
    QWidget* parent = g_host;
    if (!parent)
        return;
    const QColor background = color.value_or(Theme::instance().colors().toast);
    auto* toast = new QLabel(message, parent);
    toast->setObjectName(QStringLiteral("Toast"));
    toast->setWordWrap(true);
    toast->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Kept for currentColor(); the label's look does not depend on it.
    toast->setProperty("toastColor", background);
    // The look comes from the theme's style sheet; only an unusual colour is set on the toast itself.
    if (!color) {
        toast->setProperty("tone", QStringLiteral("default"));
    } else if (*color == ThemeColors::success) {
        toast->setProperty("tone", QStringLiteral("success"));
    } else if (*color == ThemeColors::error) {
        toast->setProperty("tone", QStringLiteral("error"));
    } else if (*color == ThemeColors::warning) {
        toast->setProperty("tone", QStringLiteral("warning"));
    } else {
        toast->setStyleSheet(
            QStringLiteral("#Toast { background: %1; }").arg(LucideIcons::colorText(*color)));
    }
    toast->setAccessibleDescription(message);
    // Owned by the toast, so the host's filter goes away with it.
    auto* placer = new ToastPlacer(toast);
    parent->installEventFilter(placer);
    ToastPlacer::place(toast);
    toast->show();
    g_toast = toast;

    const auto lifetime = duration.value_or(std::chrono::milliseconds(2000));
    // The toast is the timer's context, so its deletion cancels the call; the comparison covers a
    // toast already dismissed but not yet deleted. A zero duration still gives 1 ms.
    QTimer::singleShot(qMax<qint64>(1, qRound64(lifetime.count() * g_timeScale)), toast, [toast] {
        if (g_toast == toast)
            dismiss();
    });
}

void ToastHelper::showSuccess(const QString& message) {
    show(message, std::chrono::milliseconds(2000), ThemeColors::success);
}

void ToastHelper::setErrorsMuted(bool muted) {
    g_errorsMuted = muted;
}

// Muting returns before show(), so a toast already on screen stays.
void ToastHelper::showError(const QString& message) {
    if (g_errorsMuted)
        return;
    show(message, std::chrono::milliseconds(3000), ThemeColors::error);
}

void ToastHelper::showWarning(const QString& message) {
    if (g_errorsMuted)
        return;
    show(message, std::chrono::milliseconds(3000), ThemeColors::warning);
}

void ToastHelper::dismiss() {
    if (!g_toast)
        return;
    QLabel* toast = g_toast;
    // Cleared first, so the toast counts as gone at once although its deletion waits for the event
    // loop.
    g_toast = nullptr;
    toast->hide();
    toast->deleteLater();
}

QLabel* ToastHelper::current() {
    return g_toast;
}

QString ToastHelper::currentText() {
    return g_toast ? g_toast->text() : QString();
}

QColor ToastHelper::currentColor() {
    if (!g_toast)
        return QColor();
    // A neutral toast is restyled when the theme switches, so its colour is read from the theme
    // and not from the value stored at creation.
    if (g_toast->property("tone").toString() == QLatin1String("default"))
        return Theme::instance().colors().toast;
    return g_toast->property("toastColor").value<QColor>();
}

void ToastHelper::setTimeScale(double scale) {
    g_timeScale = scale;
}

} // namespace tarnwick
