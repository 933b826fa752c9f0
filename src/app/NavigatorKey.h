#pragma once

#include <QObject>
#include <QPointer>

namespace tarnwick {

// The handle of the root navigator. The screen host attaches the screen it currently shows; code
// outside screens reads it through NavigatorService.
class NavigatorKey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The screen currently shown; nullptr before the first frame or after it was destroyed.
    QObject* currentContext() const { return m_current.data(); }
    void attach(QObject* screen);

signals:
    void currentContextChanged();

private:
    QPointer<QObject> m_current;
};

} // namespace tarnwick
