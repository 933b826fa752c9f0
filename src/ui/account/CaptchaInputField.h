#pragma once

#include <QByteArray>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tarnwick {

class AppTextField;
class Spinner;

// The captcha characters with the server's picture beside them: a spinner while it loads, the picture,
// or a refresh icon when there is none. Tapping the picture or the small refresh button asks for a new
// one.
class CaptchaInputField : public QWidget {
    Q_OBJECT
public:
    explicit CaptchaInputField(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setMaxLength(int length);
    // A "#" tag in front of the text.
    void setTagIcon(bool shown);
    // The picture bytes (PNG or JPEG); none or undecodable bytes show the refresh icon.
    void setPicture(const std::optional<QByteArray>& bytes);
    void setLoading(bool loading);
    void setErrorText(const QString& error);

    QString text() const;
    void clear();
    AppTextField* field() const { return m_field; }
    QPushButton* pictureButton() const { return m_picture; }
    QToolButton* refreshButton() const { return m_refresh; }
    // Whether a decoded picture is shown (for tests and screen readers).
    bool hasPicture() const { return m_hasPicture; }
    QByteArray pictureBytes() const { return m_bytes; }

signals:
    void refreshRequested();

private:
    void render();

    AppTextField* m_field;
    QPushButton* m_picture;
    QToolButton* m_refresh;
    Spinner* m_spinner;
    QByteArray m_bytes;
    bool m_hasPicture = false;
    bool m_loading = false;
};

} // namespace tarnwick
