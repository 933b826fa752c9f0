#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwick {

// The body of a catalogue page whose list could not be loaded: a no-network icon, "网络连接失败",
// "请检查网络设置后重试" and the button "重新加载".
class LoadErrorView : public QWidget {
    Q_OBJECT
public:
    explicit LoadErrorView(QWidget* parent = nullptr);
    QPushButton* retryButton() const { return m_retry; }

signals:
    void retryRequested();

private:
    void applyTheme();
    QLabel* m_icon;
    QPushButton* m_retry;
};

// The body of a catalogue page with nothing to show: a title and a hint line.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& hint);
    QString title() const;

private:
    void applyTheme();
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_hint;
};

} // namespace tarnwick
