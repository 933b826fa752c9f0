#pragma once

#include <QWidget>

class QLabel;

namespace tarnwick {

// An error icon and a red message that can be selected and copied.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* m_text;
};

} // namespace tarnwick
