#include "ui/kit/ToastHelper.h"

#include "ui/kit/LucideIcons.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace tarnwick {
namespace {

QPointer<QWidget> g_host;
QPointer<QLabel> g_toast;
double g_timeScale = 1.0;

const QColor kDefaultColor(0x37, 0x41, 0x51);

// Keeps the toast at the bottom edge when the window is resized.
class ToastPlacer : public QObject {
public:
    using QObject::QObject;
    static void place(QLabel* toast) {
        QWidget* parent = toast->parentWidget();
        if (!parent)
            return;
        const int width = parent->width() - 32;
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
    dismiss();
    QWidget* parent = g_host;
    if (!parent)
        return;
    const QColor background = color.value_or(kDefaultColor);
    auto* toast = new QLabel(message, parent);
    toast->setObjectName(QStringLiteral("Toast"));
    toast->setWordWrap(true);
    toast->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setProperty("toastColor", background);
    toast->setStyleSheet(QStringLiteral("#Toast { background: %1; color: #FFFFFF; border-radius: 8px; "
                                        "padding: 12px 16px; font-size: 14px; }")
                             .arg(LucideIcons::colorText(background)));
    toast->setAccessibleDescription(message);
    auto* placer = new ToastPlacer(toast);
    parent->installEventFilter(placer);
    ToastPlacer::place(toast);
    toast->show();
    g_toast = toast;

    const auto lifetime = duration.value_or(std::chrono::milliseconds(2000));
    QTimer::singleShot(qMax<qint64>(1, qRound64(lifetime.count() * g_timeScale)), toast, [toast] {
        if (g_toast == toast)
            dismiss();
    });
}

void ToastHelper::showSuccess(const QString& message) {
    show(message, std::chrono::milliseconds(2000), QColor(0x00, 0xB8, 0x72));
}

void ToastHelper::showError(const QString& message) {
    show(message, std::chrono::milliseconds(3000), QColor(0xEF, 0x44, 0x44));
}

void ToastHelper::showWarning(const QString& message) {
    show(message, std::chrono::milliseconds(3000), QColor(0xF5, 0x9E, 0x0B));
}

void ToastHelper::dismiss() {
    if (!g_toast)
        return;
    QLabel* toast = g_toast;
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
    return g_toast ? g_toast->property("toastColor").value<QColor>() : QColor();
}

void ToastHelper::setTimeScale(double scale) {
    g_timeScale = scale;
}

} // namespace tarnwick
