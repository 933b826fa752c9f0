#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tarnwick {

class MemberPurchase;
class QrCodeView;

// The QR box of the membership page: placeholder, progress, the QR symbol drawn here from the payment's
// "qr_code" text, the browser hand-over, or the paid check mark.
class QrCodeArea : public QWidget {
    Q_OBJECT
public:
    QrCodeArea(MemberPurchase& purchase, std::function<bool(const QUrl&)> openBrowser,
               QWidget* parent = nullptr);

    // The drawn symbol, when one is shown.
    QrCodeView* qrView() const;

private:
    void rebuild();

    MemberPurchase& m_purchase;
    std::function<bool(const QUrl&)> m_openBrowser;
    QVBoxLayout* m_column;
    QString m_signature;
};

} // namespace tarnwick
