#pragma once

#include <QWidget>

class QBoxLayout;
class QSpacerItem;
class QPushButton;
class QToolButton;

namespace tarnwick {

class Spinner;

// The common frame of the sign-in and sign-up pages: above 900 logical pixels the brand section on
// the left and the form card on the right; narrower, one column with a small logo over the card. A
// 40-pixel strip along the top drags the window; the cross at the top right quits.
class AuthPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideThreshold = 900;
    static constexpr int kStripHeight = 40;

    AuthPageFrame(QWidget* formCard, QWidget* parent = nullptr);

    // The form's primary button, with a hidden spinner centred in it for the time a request runs.
    static QPushButton* createSubmitButton(const QString& text, const QString& accessibleName,
                                           const QString& objectName, QWidget* parent, Spinner** spinner);

    bool isWide() const { return m_wide; }
    QToolButton* closeButton() const { return m_close; }
    QWidget* formCard() const { return m_card; }

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildBrand();
    void applyLayout(bool wide);

    QWidget* m_card;
    QWidget* m_brand;
    QWidget* m_smallLogo;
    QWidget* m_formColumn;
    QToolButton* m_close;
    QBoxLayout* m_row;
    QSpacerItem* m_topSpace;
    int m_restCardHeight = 0;
    bool m_wide = false;
    bool m_laidOut = false;
};

} // namespace tarnwick
