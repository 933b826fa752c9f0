#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace tarnwick {

// Opens links that come from the server (agreement, privacy policy, customer service, payment pages) in
// the default browser. Only "http" and "https" links with a host are opened.
class LinkOpener {
public:
    enum class Check { Missing, Invalid, Valid };

    static Check check(const QString& value);
    // Toasts "功能开发中..." for a missing value and `invalidMessage` for an unusable one; returns
    // whether the browser accepted the link (toasting `failedMessage` when it did not).
    static bool openConfigured(const QString& value, const QString& invalidMessage,
                               const QString& failedMessage);

    // The browser hand-over; tests replace it.
    static void setOpener(std::function<bool(const QUrl&)> opener);
    static bool openInBrowser(const QUrl& url);
};

} // namespace tarnwick
