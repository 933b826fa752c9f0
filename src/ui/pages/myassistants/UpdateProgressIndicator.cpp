/*
 * Shows an update's progress in three forms that setStatus keeps in step: a painted ring, a text
 * headline and a bar, with a detail line beneath. A known fraction drives ring, headline and bar
 * from the same value, an unknown one switches them to a waiting look, and the installing phase
 * overrides both with fixed full values. Colours are applied once at construction and again on
 * each theme change.
 */
#include "ui/pages/myassistants/UpdateProgressIndicator.h"

#include "core/DateFormatter.h"
#include "ui/kit/Theme.h"
#include "ui/pages/store/CardParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace tarnwick {

class UpdateProgressIndicator::Ring : public QWidget {
public:
    explicit Ring(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(16, 16);
    }
    void setFraction(std::optional<double> fraction) {
        // No value means the size is unknown, which paintEvent draws as a fixed quarter arc.
        m_fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-pixel inset leaves a 12 by 12 circle. The 2.5-pixel pen reaches 1.25 pixels
        // outside it, so the stroke is not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPen track(Theme::instance().colors().border, 2.5);
        painter.setPen(track);
        painter.drawEllipse(box);
        QPen arc(ThemeColors::primary, 2.5);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        const double fraction = m_fraction.value_or(0.25);
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. 90 * 16
        // therefore starts at the top and the negative span runs clockwise: a fraction of 0.5
        // gives -2880, half a turn.
        painter.drawArc(box, 90 * 16, -static_cast<int>(360 * 16 * std::clamp(fraction, 0.0, 1.0)));
    }

private:
    std::optional<double> m_fraction;
};

UpdateProgressIndicator::UpdateProgressIndicator(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("UpdateProgressIndicator"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_ring = new Ring(this);
    row->addWidget(m_ring);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("UpdateHeadline"));
    row->addWidget(m_headline, 1);
    column->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("UpdateBar"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    // A thousand steps let the bar move in tenths of a percent, finer than the headline's whole
    // numbers.
    m_bar->setRange(0, 1000);
    m_bar->setAccessibleName(QStringLiteral("更新进度"));
    column->addWidget(m_bar);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("UpdateDetail"));
    column->addWidget(m_detail);
    connect(&Theme::instance(), &Theme::changed, this, &UpdateProgressIndicator::applyTheme);
    applyTheme();
}

QString UpdateProgressIndicator::speedText(const UpdatingStatus& status) {
    QStringList parts;
    // A speed of 0 is left out, but a remaining time of 0 is still shown; only a negative time is
    // dropped.
    if (status.speedBytesPerSec && *status.speedBytesPerSec > 0)
        parts << DateFormatter::formatFileSize(*status.speedBytesPerSec) + QStringLiteral("/s");
    if (status.remainingSeconds && *status.remainingSeconds >= 0) {
        const qint64 s = *status.remainingSeconds;
        parts << QStringLiteral("剩余 ") +
                     (s < 60     ? QStringLiteral("%1秒").arg(s)
                      : s < 3600 ? QStringLiteral("%1分%2秒").arg(s / 60).arg(s % 60)
                                 : QStringLiteral("%1小时%2分").arg(s / 3600).arg(s % 3600 / 60));
    }
    return parts.join(QStringLiteral(" · "));
}

void UpdateProgressIndicator::setStatus(const UpdatingStatus& status) {
    // Installing ignores any progress, speed or time the status still carries.
    if (status.phase == UpdatePhase::installing) {
        m_ring->setFraction(1.0);
        m_headline->setText(QStringLiteral("正在安装... 100%"));
        // The range is set again because an earlier status of unknown size may have left it at 0
        // to 0, where a value has no effect.
        m_bar->setRange(0, 1000);
        m_bar->setValue(1000);
        m_detail->setText(QStringLiteral("请勿关闭应用"));
        return;
    }
    m_ring->setFraction(status.progress);
    if (status.progress) {
        // Rounding down keeps the headline from saying 100% before the fraction reaches 1. A
        // progress of 0.4567 shows 45% here and sets the bar to 456 of 1000.
        const int percent = static_cast<int>(std::floor(std::clamp(*status.progress, 0.0, 1.0) * 100));
        m_headline->setText(QStringLiteral("正在更新 %1%").arg(percent));
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(std::clamp(*status.progress, 0.0, 1.0) * 1000));
    } else {
        m_headline->setText(QStringLiteral("正在更新..."));
        m_bar->setRange(0, 0); // indeterminate
    }
    // With neither speed nor time known the text is empty, which also clears the installing hint
    // or an older estimate.
    m_detail->setText(speedText(status));
}

QString UpdateProgressIndicator::headline() const {
    return m_headline->text();
}

QString UpdateProgressIndicator::detail() const {
    return m_detail->text();
}

void UpdateProgressIndicator::applyTheme() {
    const ThemeColors& c = Theme::instance().colors();
    m_headline->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(cssColor(ThemeColors::primary)));
    m_detail->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(c.secondaryText)));
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                             .arg(cssColor(c.border), cssColor(ThemeColors::primary)));
    // The ring has no style sheet; it reads the theme colours while painting, so a repaint is
    // enough.
    m_ring->update();
}

} // namespace tarnwick
