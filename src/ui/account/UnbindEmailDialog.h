#pragma once

#include "ui/kit/OverlayDialog.h"

#include <QCoro/QCoroTask>

class QPushButton;

namespace tarnwick {

class AppTextField;
class Bind;
class Spinner;

// Asks for the sign-in password before the bound e-mail address is removed. Closes with 1 when unbound.
class UnbindEmailDialog : public OverlayDialog {
    Q_OBJECT
public:
    // `maskedEmail` may be empty.
    UnbindEmailDialog(QWidget* host, Bind& bind, const QString& maskedEmail);

    AppTextField* passwordField() const { return m_password; }
    QPushButton* confirmButton() const { return m_confirm; }

private:
    QCoro::Task<> submit();

    Bind& m_bind;
    AppTextField* m_password;
    QPushButton* m_confirm;
    Spinner* m_spinner;
    bool m_running = false;
};

} // namespace tarnwick
