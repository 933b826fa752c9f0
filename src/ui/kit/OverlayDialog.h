#pragma once

#include <QFrame>
#include <QWidget>

class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace tarnwick {

// A modal dialog drawn inside the client's window: a dimmed backdrop over the whole window and a card in
// its middle. Clicking the backdrop dismisses it (result 0) unless that is switched off. Lives inside the
// window so it moves, scales and is captured with it.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    explicit OverlayDialog(QWidget* host, int cardWidth = 400);

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    QFrame* card() const { return m_card; }
    QVBoxLayout* body() const { return m_body; }
    // Shows the dialog over its host and takes the keyboard focus.
    void open();
    // Closes the dialog with a result and deletes it later.
    void done(int result);
    bool isFinished() const { return m_finished; }

    // Builders for the common parts of the client's dialogs.
    QHBoxLayout* addHeader(const QString& iconSvg, const QString& title, bool closeButton);
    QPushButton* addButton(QHBoxLayout* row, const QString& text, bool primary);
    QHBoxLayout* addButtonRow();

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitHost();

    QFrame* m_card;
    QVBoxLayout* m_body;
    bool m_dismissible = true;
    bool m_finished = false;
};

} // namespace tarnwick
