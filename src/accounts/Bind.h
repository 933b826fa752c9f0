#pragma once

#include "accounts/BindStateData.h"
#include "accounts/CaptchaData.h"
#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace tarnwick {

class CaptchaApiService;
class UserApiService;

// The binding state holder: loads captchas, sends codes and binds or unbinds the signed-in user's
// e-mail address and phone number. Lives as long as the binding screen that uses it.
class Bind : public QObject {
    Q_OBJECT
public:
    Bind(CaptchaApiService& captchaApi, UserApiService& userApi, QObject* parent = nullptr);

    const BindStateData& state() const { return m_state; }

    QCoro::Task<Result<CaptchaData>> getCaptcha();
    QCoro::Task<VoidResult> sendEmailCode(QString captchaCode, QString captchaId, QString email);
    // `phone` carries "+86".
    QCoro::Task<VoidResult> sendPhoneCode(QString captchaCode, QString captchaId, QString phone);
    QCoro::Task<VoidResult> unbindEmail(QString password);
    QCoro::Task<VoidResult> bindEmail(QString code, QString email);
    QCoro::Task<VoidResult> bindPhone(QString code, QString phone);

signals:
    void changed(const tarnwick::BindStateData& state);

private:
    void setState(BindStateData state);

    CaptchaApiService& m_captchaApi;
    UserApiService& m_userApi;
    BindStateData m_state;
};

} // namespace tarnwick
