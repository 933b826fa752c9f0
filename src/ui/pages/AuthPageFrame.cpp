/*
 * Builds the shell around an authentication form: a draggable strip on top, and below it a row
 * holding a brand panel and a column with the caller's form card. The constructor creates both the
 * wide and the narrow variant of the widgets, and applyLayout() then only shows or hides them.
 * Each resize picks the variant, then recomputes the side margins, the card width and the space
 * above the card, in that order, since each step uses the result of the one before. The frame does
 * not act on the close button itself but passes the click on as closeRequested.
 */
#include "ui/pages/AuthPageFrame.h"

#include "ui/kit/BrandLogo.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/PulsingIcon.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/shell/WindowDraggableArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

// Takes over the card by reparenting it into the form column, so the caller may create it without
// a parent. The card must not be null, because it is used here and again on every resize.
AuthPageFrame::AuthPageFrame(QWidget* formCard, QWidget* parent)
    : QWidget(parent)
    , m_card(formCard) {
    setObjectName(QStringLiteral("PageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The strip is the first item of the column and has a fixed height, which resizeEvent()
    // subtracts when it centres the card.
    auto* strip = new WindowDraggableArea(this, kStripHeight);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 4, 8, 0);
    stripRow->addStretch();
    m_close = new QToolButton(strip);
    m_close->setProperty("role", "close");
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAccessibleName(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(32, 32);
    m_close->setIconSize(QSize(18, 18));
    const QString x = LucideIcons::chrome(QStringLiteral("x"));
    m_close->setIcon(LucideIcons::toIcon(x, 18, ThemeColors::muted, Qt::white));
    connect(m_close, &QToolButton::clicked, this, &AuthPageFrame::closeRequested);
    stripRow->addWidget(m_close);
    column->addWidget(strip);

    // The stretch factor of 1 below gives the body all the height that the strip leaves.
    auto* body = new QWidget(this);
    m_row = new QHBoxLayout(body);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    column->addWidget(body, 1);

    // buildBrand() returns a widget without a parent, so ownership is settled here at once.
    m_brand = buildBrand();
    m_brand->setParent(body);

    m_formColumn = new QWidget(body);
    auto* formLayout = new QVBoxLayout(m_formColumn);
    formLayout->setContentsMargins(24, 0, 24, 24);
    formLayout->setSpacing(16);
    // A fixed space above, not a stretch: an error line that appears grows the card downwards instead
    // of moving the whole form.
    m_topSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    formLayout->addItem(m_topSpace);
    // The small logo is built even for a wide window and stays hidden there, because the brand
    // panel already shows the logo and the name.
    m_smallLogo = new QWidget(m_formColumn);
    auto* logoRow = new QHBoxLayout(m_smallLogo);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(10);
    logoRow->addStretch();
    auto* logo = new QLabel(m_smallLogo);
    logo->setPixmap(BrandLogo::pixmap(40));
    logoRow->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("星梭工坊"), m_smallLogo);
    name->setProperty("role", "brandName");
    logoRow->addWidget(name);
    logoRow->addStretch();
    formLayout->addWidget(m_smallLogo);
    // Reparenting makes the card live and die with the form column.
    m_card->setParent(m_formColumn);
    formLayout->addWidget(m_card, 0, Qt::AlignHCenter);
    formLayout->addStretch();

    // Equal stretch factors split the row into two halves while both are visible. Once the brand
    // panel is hidden, the form column gets the whole row.
    m_row->addWidget(m_brand, 1);
    m_row->addWidget(m_formColumn, 1);
    // Gives the widgets a definite state before the first resize event arrives, which then decides
    // by the real width.
    applyLayout(true);
}

// Stacks the header, the picture and the feature lines between stretches, so spare height is
// shared out around them and not inside them. The caller has to give the result a parent.
QWidget* AuthPageFrame::buildBrand() {
    auto* brand = new QWidget;
    brand->setObjectName(QStringLiteral("BrandSection"));
    brand->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(brand);
    column->setContentsMargins(48, 40, 48, 40);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* logo = new QLabel(brand);
    logo->setPixmap(BrandLogo::pixmap(48));
    header->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("星梭工坊"), brand);
    name->setProperty("role", "brandName");
    header->addWidget(name);
    header->addStretch();
    column->addLayout(header);
    column->addStretch();

    auto* picture = new QWidget(brand);
    picture->setObjectName(QStringLiteral("BrandPicture"));
    picture->setAttribute(Qt::WA_StyledBackground);
    picture->setMinimumHeight(200);
    auto* pictureColumn = new QVBoxLayout(picture);
    pictureColumn->setContentsMargins(16, 20, 16, 20);
    pictureColumn->addWidget(
        new PulsingIcon(LucideIcons::render(LucideIcons::target(ThemeColors::primary), 96), picture), 0,
        Qt::AlignCenter);
    auto* slogan = new QLabel(QStringLiteral("让游戏辅助管理更简单"), picture);
    slogan->setAlignment(Qt::AlignCenter);
    slogan->setProperty("role", "slogan");
    pictureColumn->addWidget(slogan);
    column->addWidget(picture);
    column->addSpacing(12);

    // Pairs a rendered icon source with its text, so that a further feature line needs just one
    // more entry in the list.
    struct Feature {
        QString icon;
        QString text;
    };
    const QList<Feature> features{
        {LucideIcons::package(ThemeColors::primary), QStringLiteral("辅助库 - 海量辅助任你选")},
        {LucideIcons::layers(ThemeColors::primary), QStringLiteral("托盘运行 - 后台运行不打扰")},
        {LucideIcons::zap(ThemeColors::primary), QStringLiteral("一键启动 - 智能管理辅助状态")},
    };
    for (const Feature& feature : features) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* badge = new QLabel(brand);
        badge->setFixedSize(36, 36);
        badge->setAlignment(Qt::AlignCenter);
        badge->setProperty("role", "featureBadge");
        badge->setPixmap(LucideIcons::render(feature.icon, 20));
        line->addWidget(badge);
        auto* text = new QLabel(feature.text, brand);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    column->addStretch();
    return brand;
}

// Switches between the two variants and returns early when nothing changes, so dragging the window
// edge does not toggle visibility on each event. m_laidOut lets the first call through whatever
// m_wide holds.
void AuthPageFrame::applyLayout(bool wide) {
    if (m_laidOut && wide == m_wide)
        return;
    m_laidOut = true;
    m_wide = wide;
    m_brand->setVisible(wide);
    m_smallLogo->setVisible(!wide);
    // When wide, the row keeps 24 pixels free at the left and at the bottom. resizeEvent() takes
    // the same 24 from the width before halving it, so the two numbers must change together.
    m_row->setContentsMargins(wide ? 24 : 0, 0, 0, wide ? 24 : 0);
}

// Works from the size in the event. The card's resting height is measured once, with zero meaning
// not measured yet, so later error lines do not shift the form.
void AuthPageFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The comparison is strict: a width of exactly 900 still gives the narrow layout.
    applyLayout(event->size().width() > kWideThreshold);
    const int width = event->size().width();
    // Wide margins grow with the window: 8% of 1200 is 96 pixels on each side, while the narrow
    // layout stays at 24.
    const int margin = m_wide ? qRound(width * 0.08) : 24;
    m_formColumn->layout()->setContentsMargins(margin, 0, margin, 24);
    // The form column is half the window when wide, all of it otherwise.
    const int column = (m_wide ? (width - 24) / 2 : width) - 2 * margin;
    // The card follows its column between 280 and 400 pixels when wide, or 480 when narrow. A 1200
    // pixel window gives 588 - 192 = 396. A 600 pixel one gives 552, capped at 480.
    m_card->setFixedWidth(qMax(280, qMin(m_wide ? 400 : 480, column)));
    // Centre the card as it is without error lines (its height when the page first gets a size).
    if (m_restCardHeight == 0)
        m_restCardHeight = m_card->sizeHint().height();
    // The 16 is the form layout's spacing between the small logo and the card. A hidden logo takes
    // no room, hence zero when wide.
    const int logo = m_wide ? 0 : m_smallLogo->sizeHint().height() + 16;
    const int available = event->size().height() - kStripHeight - 24;
    // For a wide window 800 high and a card of 400 this is (736 - 0 - 400) / 2 - 16 = 152. In a
    // low window the value would turn negative, so it is held at zero and the card starts at the
    // top.
    m_topSpace->changeSize(0, qMax(0, (available - logo - m_restCardHeight) / 2 - 16), QSizePolicy::Minimum,
                           QSizePolicy::Fixed);
    // A layout does not notice changeSize() on a spacer it already holds, so without this the old
    // space would stay in use.
    m_formColumn->layout()->invalidate();
}

// Hands back two objects: the button as the result and its spinner through the out parameter,
// which must not be null. The spinner is a child of the button and needs no separate deletion. The
// caller shows it and blanks the text while a request runs.
QPushButton* AuthPageFrame::createSubmitButton(const QString& text, const QString& accessibleName,
                                               const QString& objectName, QWidget* parent,
                                               Spinner** spinner) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("role", "primary");
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(46);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    *spinner = new Spinner(button, 20, Qt::white);
    row->addWidget(*spinner, 0, Qt::AlignCenter);
    (*spinner)->hide();
    return button;
}

} // namespace tarnwick
