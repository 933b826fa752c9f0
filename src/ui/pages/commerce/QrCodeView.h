#pragma once

#include <QImage>
#include <QWidget>

namespace tarnwick {

// Draws the QR symbol of a text, encoded here with libqrencode. Every module is a whole number of device
// pixels, so the symbol stays sharp at any display scale.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr, int side = 144);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Modules per side including no quiet zone; 0 when the text cannot be encoded.
    int moduleCount() const { return m_modules; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QVector<bool> m_dark;
    int m_modules = 0;
};

} // namespace tarnwick
