#pragma once

#include "control/AssistantControlStatus.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarnwick {

// The progress of a package update on a card: while downloading a small ring with "正在更新 <n>%"
// ("正在更新..." while the size is unknown) over an 8-pixel bar, and the speed and time left that the
// download's speed tracker estimates; while installing a full ring, "正在安装... 100%", a full bar and
// "请勿关闭应用".
class UpdateProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UpdateProgressIndicator(QWidget* parent = nullptr);

    void setStatus(const UpdatingStatus& status);
    QString headline() const;
    QString detail() const;
    QProgressBar* bar() const { return m_bar; }

    // "1.5 MB/s · 剩余 12秒" (parts that are unknown are left out).
    static QString speedText(const UpdatingStatus& status);

private:
    void applyTheme();

    class Ring;
    Ring* m_ring;
    QLabel* m_headline;
    QProgressBar* m_bar;
    QLabel* m_detail;
};

} // namespace tarnwick
