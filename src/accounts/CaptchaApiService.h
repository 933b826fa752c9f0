#pragma once

#include "accounts/CaptchaData.h"
#include "net/BaseApiService.h"

namespace tarnwick {

// The image captcha that guards sending verification codes.
class CaptchaApiService : public BaseApiService {
public:
    static inline const QString kTag = QStringLiteral("[CaptchaAPI]");

    explicit CaptchaApiService(ApiClient& client);

    QCoro::Task<Result<CaptchaData>> getCaptcha();

    // "data:image/<type>;base64," (and a second "data:image/png;base64," or "data:image/jpeg;base64,"
    // behind it) removed from the front of the picture text.
    static QString stripDataUrlPrefix(const QString& image);
};

} // namespace tarnwick
