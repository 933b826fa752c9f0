/*
 * Checks a configured link, hands a valid one to a replaceable opener and turns the other outcomes
 * into toasts. The value is trimmed both for the check and for opening, so surrounding spaces do
 * no harm.
 */
#include "ui/shell/LinkOpener.h"

#include "ui/kit/ToastHelper.h"

#include <QDesktopServices>

namespace tarnwick {

namespace {
std::function<bool(const QUrl&)>& opener() {
    // Created on first use, so a replacement can be set at any time without depending on the order
    // of static initialisation.
    static std::function<bool(const QUrl&)> instance = [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
    return instance;
}
} // namespace

LinkOpener::Check LinkOpener::check(const QString& value) {
    if (value.trimmed().isEmpty())
        return Check::Missing;
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return Check::Invalid;
    return Check::Valid;
}

bool LinkOpener::openConfigured(const QString& value, const QString& invalidMessage,
                                const QString& failedMessage) {
    switch (check(value)) {
    case Check::Missing:
        ToastHelper::show(QStringLiteral("功能开发中..."));
        return false;
    case Check::Invalid:
        ToastHelper::show(invalidMessage);
        return false;
    case Check::Valid:
        break;
    }
    if (openInBrowser(QUrl(value.trimmed(), QUrl::StrictMode)))
        return true;
    ToastHelper::showError(failedMessage);
    return false;
}

void LinkOpener::setOpener(std::function<bool(const QUrl&)> replacement) {
    opener() = std::move(replacement);
}

bool LinkOpener::openInBrowser(const QUrl& url) {
    // An empty opener counts as a failed hand-over instead of throwing when called.
    return opener() && opener()(url);
}

} // namespace tarnwick
