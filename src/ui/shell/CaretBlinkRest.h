#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace tarnwick {

// Stops the text caret blinking once nobody has typed, clicked or moved the focus for a while, and starts
// it again with the next such input. A blinking caret redraws its field twice a second for as long as the
// window stays active, so a client left on the sign-in page would never rest. Desktops do the same (GNOME
// after 10 s, Windows after its caret time-out): the caret then stays drawn, steady.
class CaretBlinkRest : public QObject {
    Q_OBJECT
public:
    // GNOME's default.
    static constexpr std::chrono::milliseconds kRestAfter{10000};

    explicit CaretBlinkRest(QObject* parent = nullptr);
    ~CaretBlinkRest() override;

    // How long the carets of rests made from now on wait (tests shrink it); kRestAfter by default.
    static void setRestAfter(std::chrono::milliseconds restAfter);

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void wake();

    QTimer m_idle;
    // The platform's blink period, given back when the caret wakes.
    int m_flashTime;
    bool m_resting = false;
};

} // namespace tarnwick
