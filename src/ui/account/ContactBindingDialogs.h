#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace tarnwick {

struct UiServices;

// The contact-binding flows of the profile menu and page. Each opener shows its dialog over `host` and
// yields true when the binding changed.
class ContactBindingDialogs {
public:
    static QCoro::Task<bool> showBindEmailDialog(QWidget* host, const UiServices& services);
    // The number passed on carries "+86".
    static QCoro::Task<bool> showBindPhoneDialog(QWidget* host, const UiServices& services);
    // Binds a new number in place of the bound one.
    static QCoro::Task<bool> showChangePhoneDialog(QWidget* host, const UiServices& services);
    static QCoro::Task<bool> showUnbindEmailDialog(QWidget* host, const UiServices& services,
                                                   QString maskedEmail);
    // Unbind, refresh the user record, then bind a new address.
    static QCoro::Task<bool> showChangeEmailDialog(QWidget* host, const UiServices& services,
                                                   QString maskedEmail);

    // The e-mail item: bind when none is bound, else change; the user record is refreshed afterwards.
    static QCoro::Task<> openEmailItem(QWidget* host, const UiServices& services,
                                       std::optional<QString> email);
    // The phone item: bind when none is bound (the record shows the number after its next refresh); a
    // usual bound number stays as it is; one the client cannot mask (nor use) is changed.
    static QCoro::Task<> openPhoneItem(QWidget* host, const UiServices& services,
                                       std::optional<QString> phone);
    // Changes the bound number; the user record is refreshed afterwards.
    static QCoro::Task<> openChangePhone(QWidget* host, const UiServices& services);

private:
    static QCoro::Task<bool> showPhoneDialog(QWidget* host, const UiServices& services, QString title,
                                             QString subtitle);
};

} // namespace tarnwick
