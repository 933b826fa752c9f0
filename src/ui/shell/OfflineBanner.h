#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace tarnwick {

class NetworkStatus;

// One slim line under the top bar while the server cannot be reached ("网络连接已断开，正在重试…").
class OfflineBanner : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("网络连接已断开，正在重试…");

    // `status` may be null: the banner then never shows.
    explicit OfflineBanner(NetworkStatus* status, QWidget* parent = nullptr);
    ~OfflineBanner() override;

private:
    void follow(bool offline);
    void applyTheme();

    QPointer<NetworkStatus> m_status;
    QLabel* m_text;
};

} // namespace tarnwick
