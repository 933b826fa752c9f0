/*
 * Combines a text field, a clickable captcha picture and a refresh button into one input. It
 * fetches nothing itself: a click emits refreshRequested, and the owner answers through setLoading
 * and setPicture. Those setters store their state and call render, which works out the picture
 * area anew from the loading flag and the stored bytes, and also runs on a theme change.
 */
#include "ui/account/CaptchaInputField.h"

#include "ui/account/AccountIcons.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

CaptchaInputField::CaptchaInputField(QWidget* parent)
    : QWidget(parent)
    , m_field(new AppTextField(this))
    , m_picture(new QPushButton(this))
    , m_refresh(new QToolButton(this))
    , m_spinner(nullptr) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_field, 1, Qt::AlignTop);

    auto* side = new QHBoxLayout;
    side->setSpacing(4);
    m_picture->setObjectName(QStringLiteral("CaptchaPicture"));
    m_picture->setFixedSize(120, 48);
    m_picture->setCursor(Qt::PointingHandCursor);
    m_picture->setToolTip(QStringLiteral("点击刷新验证码"));
    m_picture->setAccessibleName(QStringLiteral("图形验证码，点击刷新"));
    // Leaves 2 pixels on each side inside the 120 by 48 button.
    m_picture->setIconSize(QSize(116, 44));
    m_spinner = new Spinner(m_picture, 20);
    // The spinner is a child of the button without a layout, so it is centred by hand; this works
    // because the button's size is fixed.
    m_spinner->move((120 - m_spinner->width()) / 2, (48 - m_spinner->height()) / 2);
    side->addWidget(m_picture);

    m_refresh->setProperty("role", "chrome");
    m_refresh->setFixedSize(28, 28);
    m_refresh->setIconSize(QSize(16, 16));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(QStringLiteral("刷新验证码"));
    m_refresh->setAccessibleName(QStringLiteral("刷新验证码"));
    side->addWidget(m_refresh, 0, Qt::AlignVCenter);
    row->addLayout(side);
    row->setAlignment(side, Qt::AlignTop);

    // Both buttons lead to the same signal, so the owner handles a single request.
    connect(m_picture, &QPushButton::clicked, this, &CaptchaInputField::refreshRequested);
    connect(m_refresh, &QToolButton::clicked, this, &CaptchaInputField::refreshRequested);
    connect(&Theme::instance(), &Theme::changed, this, &CaptchaInputField::render);
    render();
}

void CaptchaInputField::setLabel(const QString& label) {
    m_field->setLabel(label);
}

void CaptchaInputField::setHint(const QString& hint) {
    m_field->setHint(hint);
}

void CaptchaInputField::setMaxLength(int length) {
    m_field->lineEdit()->setMaxLength(length);
}

void CaptchaInputField::setTagIcon(bool shown) {
    // An empty string stands for no icon.
    m_field->setPrefixIcon(shown ? AccountIcons::hash(18) : QString());
}

// No value and an empty array are stored alike. The loading flag is left alone, so a picture set
// during loading appears only after setLoading(false).
void CaptchaInputField::setPicture(const std::optional<QByteArray>& bytes) {
    m_bytes = bytes.value_or(QByteArray());
    render();
}

// The stored bytes survive loading: if no new picture is set, the earlier one returns when loading
// ends.
void CaptchaInputField::setLoading(bool loading) {
    m_loading = loading;
    render();
}

void CaptchaInputField::setErrorText(const QString& error) {
    m_field->setErrorText(error);
}

QString CaptchaInputField::text() const {
    return m_field->text();
}

void CaptchaInputField::clear() {
    m_field->setText(QString());
}

void CaptchaInputField::render() {
    const ThemeColors& colors = Theme::instance().colors();
    m_picture->setStyleSheet(
        QStringLiteral("QPushButton#CaptchaPicture { background: %1; border: 1px solid %2;"
                       " border-radius: 8px; padding: 0; }")
            .arg(LucideIcons::colorText(colors.fieldFill), LucideIcons::colorText(colors.border)));
    m_refresh->setIcon(LucideIcons::toIcon(AccountIcons::refresh(16), 16, colors.secondaryText));
    QImage image;
    // The order matters: while loading, or without bytes, nothing is decoded and the flag is
    // false. Bytes that fail to decode also give false, so pictureBytes can be filled while
    // hasPicture is not true.
    m_hasPicture = !m_loading && !m_bytes.isEmpty() && image.loadFromData(m_bytes);
    m_spinner->setVisible(m_loading);
    if (m_loading) {
        m_picture->setIcon(QIcon());
    } else if (m_hasPicture) {
        // Scaled to the screen's pixels, so the server's picture stays sharp on a HiDPI screen.
        const qreal ratio = m_picture->devicePixelRatioF();
        // At a ratio of 1.5 the box is 174 by 66 pixels. A 100 by 40 picture grows to 165 by 66
        // and, once the ratio is set on the pixmap, takes up 110 by 44 on screen.
        QPixmap pixmap = QPixmap::fromImage(
            image.scaled(QSize(116, 44) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_picture->setIconSize(pixmap.deviceIndependentSize().toSize());
        m_picture->setIcon(QIcon(pixmap));
    } else {
        // The icon size is set in this branch and the one above because each would otherwise
        // inherit the other's.
        m_picture->setIconSize(QSize(22, 22));
        m_picture->setIcon(LucideIcons::toIcon(AccountIcons::refresh(22), 22, ThemeColors::muted));
    }
}

} // namespace tarnwick
