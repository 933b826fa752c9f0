/*
 * Holds the list of screenshot files for a report and shows it as a row of tiles. m_paths is the
 * state and the tiles only mirror it: after a change rebuild() drops them and makes new ones. User
 * actions run from chooseFiles() to addFiles(), or from a tile's button to removeAt(), and emit
 * pathsChanged(); setPaths() replaces the list without a signal. ScreenshotRules decides which
 * chosen files are accepted.
 */
#include "ui/pages/feedback/FeedbackScreenshotPicker.h"

#include "feedback/ScreenshotRules.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Tile side in logical pixels. The style sheet in restyle() repeats it as the minimum size of the
// add tile, so change both together.
constexpr int kThumb = 100;

// The default chooser. A cancelled dialog gives an empty list, which chooseFiles() ignores.
QStringList systemDialog(QWidget* parent) {
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("选择截图"), start,
                                         QStringLiteral("图片 (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"));
}

// The picture scaled and cropped to fill the tile, decoded at the tile's size only.
QPixmap thumbnailPixmap(const QString& path, qreal dpr) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so photos taken sideways appear upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // In device pixels: at a display ratio of 1.5 the tile needs 150.
    const int side = qRound(kThumb * dpr);
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // The larger ratio makes the picture cover the tile in both directions. At ratio 1, a 1920
        // x 1080 image is scaled by 100 / 1080 to 178 x 100, and the crop below starts at x = (178
        // - 100) / 2 = 39.
        const qreal scale = qMax(qreal(side) / size.width(), qreal(side) / size.height());
        reader.setScaledSize(
            QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale))));
    }
    const QImage image = reader.read();
    // An unreadable file gives a null pixmap, which thumbnail() turns into a text tile.
    if (image.isNull())
        return {};
    QPixmap pixmap =
        QPixmap::fromImage(image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side));
    // Lets the 150 pixel pixmap of the example take up 100 logical pixels.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

FeedbackScreenshotPicker::FeedbackScreenshotPicker(QWidget* parent)
    : QWidget(parent)
    , m_chooser(systemDialog) {
    setObjectName(QStringLiteral("FeedbackScreenshotPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("截图（可选，最多 3 张）"), this);
    title->setProperty("role", "fieldLabel");
    column->addWidget(title);
    m_tiles = new QHBoxLayout;
    m_tiles->setSpacing(12);
    column->addLayout(m_tiles);

    // The add tile and the limit note are created once and live as long as the picker. rebuild()
    // only places them in the row again.
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("FeedbackAddTile"));
    m_add->setAccessibleName(QStringLiteral("添加"));
    m_add->setToolTip(QStringLiteral("添加截图（PNG / JPG，单张不超过 5MB）"));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFixedSize(kThumb, kThumb);
    auto* addColumn = new QVBoxLayout(m_add);
    addColumn->setAlignment(Qt::AlignCenter);
    addColumn->setSpacing(4);
    auto* plus = new QLabel(m_add);
    plus->setObjectName(QStringLiteral("FeedbackAddIcon"));
    plus->setAlignment(Qt::AlignCenter);
    addColumn->addWidget(plus);
    auto* addText = new QLabel(QStringLiteral("添加"), m_add);
    addText->setObjectName(QStringLiteral("FeedbackAddText"));
    addText->setAlignment(Qt::AlignCenter);
    addColumn->addWidget(addText);
    connect(m_add, &QPushButton::clicked, this, &FeedbackScreenshotPicker::chooseFiles);

    m_limitNote = new QLabel(QStringLiteral("已达上限 3 张"), this);
    m_limitNote->setProperty("role", "hint");
    m_limitNote->setObjectName(QStringLiteral("FeedbackLimitNote"));

    connect(&Theme::instance(), &Theme::changed, this, &FeedbackScreenshotPicker::restyle);
    rebuild();
}

// Skips paths that are not existing files and stops adding at the limit: of four paths with one
// missing, the other three are kept.
void FeedbackScreenshotPicker::setPaths(const QStringList& paths) {
    m_paths.clear();
    for (const QString& path : paths)
        if (QFileInfo(path).isFile() && m_paths.size() < ScreenshotRules::kMaxScreenshots)
            m_paths << path;
    rebuild();
}

void FeedbackScreenshotPicker::chooseFiles() {
    // Checked before the dialog opens, so the user does not pick files that could not be added.
    if (m_paths.size() >= ScreenshotRules::kMaxScreenshots) {
        ToastHelper::showWarning(ScreenshotRules::kLimitWarning);
        return;
    }
    const QStringList chosen = m_chooser ? m_chooser(window()) : QStringList();
    if (!chosen.isEmpty())
        addFiles(chosen);
}

void FeedbackScreenshotPicker::addFiles(const QStringList& files) {
    // The result holds the complete new list, old paths included, which is why it replaces m_paths
    // below. Warnings can come together with accepted files.
    const ScreenshotRules::Selection selection = ScreenshotRules::add(m_paths, files);
    if (!selection.warnings.isEmpty())
        ToastHelper::showWarning(selection.warnings.join(QLatin1Char('\n')));
    // With nothing added there is no rebuild and no signal, so listeners do not save an unchanged
    // list.
    if (selection.accepted == m_paths)
        return;
    m_paths = selection.accepted;
    rebuild();
    emit pathsChanged(m_paths);
}

// The index is the position in m_paths when the tiles were built. Rebuilding renumbers them: after
// removing 0 of three, the tile that had index 2 gets 1.
void FeedbackScreenshotPicker::removeAt(int index) {
    if (index < 0 || index >= m_paths.size())
        return;
    m_paths.removeAt(index);
    rebuild();
    emit pathsChanged(m_paths);
}

QWidget* FeedbackScreenshotPicker::thumbnail(const QString& path, int index) {
    auto* tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("FeedbackThumbnailTile"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* frame = new QLabel(tile);
    frame->setObjectName(QStringLiteral("FeedbackThumbnail"));
    frame->setFixedSize(kThumb, kThumb);
    frame->setAlignment(Qt::AlignCenter);
    const QString name = QFileInfo(path).fileName();
    frame->setToolTip(name);
    const QPixmap pixmap = thumbnailPixmap(path, devicePixelRatioF());
    // A picture that cannot be decoded stays in the list. Its tile shows a text instead and can
    // still be removed.
    if (pixmap.isNull()) {
        frame->setProperty("broken", true);
        frame->setText(QStringLiteral("无法预览"));
    } else {
        frame->setPixmap(pixmap);
    }
    column->addWidget(frame);
    auto* size = new QLabel(ScreenshotRules::sizeLabel(QFileInfo(path).size()), tile);
    size->setProperty("role", "hint");
    size->setAlignment(Qt::AlignCenter);
    column->addWidget(size);

    auto* remove = new QToolButton(frame);
    remove->setObjectName(QStringLiteral("FeedbackRemoveScreenshot"));
    remove->setToolTip(QStringLiteral("移除截图 ") + name);
    remove->setAccessibleName(QStringLiteral("移除截图 ") + name);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFixedSize(22, 22);
    remove->setIconSize(QSize(14, 14));
    remove->setIcon(LucideIcons::toIcon(LucideIcons::chrome(QStringLiteral("x"), 14), 14, Qt::white));
    // The button lies on the picture outside any layout. It spans x = 74 to 96 of 100, leaving 4
    // pixels at the right as at the top.
    remove->move(kThumb - 26, 4);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeAt(index); });
    return tile;
}

void FeedbackScreenshotPicker::rebuild() {
    // rebuild() can run inside the click of a tile's own remove button. Deleting the tile at once
    // would destroy the button while it is still emitting, so deletion waits for the event loop.
    for (QWidget* tile : std::as_const(m_thumbnails))
        tile->deleteLater();
    m_thumbnails.clear();
    // Deleting a layout item does not delete its widget, so the add tile and the limit note
    // survive and are put back below.
    while (m_tiles->count() > 0)
        delete m_tiles->takeAt(0);
    for (int i = 0; i < m_paths.size(); ++i) {
        QWidget* tile = thumbnail(m_paths.at(i), i);
        m_thumbnails << tile;
        m_tiles->addWidget(tile, 0, Qt::AlignTop);
    }
    // Both widgets are placed each time but just one is visible, and a hidden widget takes no room
    // in the row.
    const bool full = m_paths.size() >= ScreenshotRules::kMaxScreenshots;
    m_tiles->addWidget(m_add, 0, Qt::AlignTop);
    m_tiles->addWidget(m_limitNote, 0, Qt::AlignVCenter);
    m_add->setVisible(!full);
    m_limitNote->setVisible(full);
    m_tiles->addStretch();
    // Also gives the plus icon its first pixmap when the constructor calls rebuild().
    restyle();
}

void FeedbackScreenshotPicker::restyle() {
    const ThemeColors& colors = Theme::instance().colors();
    // The remove button's radius of 11 is half its 22 pixel side, which makes it a circle.
    setStyleSheet(
        QStringLiteral("QPushButton#FeedbackAddTile { background: %1; border: 1px dashed %2;"
                       " border-radius: 8px; padding: 0; min-width: 100px; min-height: 100px; }"
                       "QPushButton#FeedbackAddTile:hover { border-color: #FF8F00; }"
                       "QLabel#FeedbackAddText { color: %3; background: transparent; font-size: 13px; }"
                       "QLabel#FeedbackAddIcon { background: transparent; }"
                       "QLabel#FeedbackThumbnail { background: %1; border: 1px solid %2;"
                       " border-radius: 8px; color: %3; font-size: 12px; }"
                       "QToolButton#FeedbackRemoveScreenshot { background: rgba(17,24,39,0.65);"
                       " border: none; border-radius: 11px; }"
                       "QToolButton#FeedbackRemoveScreenshot:hover { background: #EF4444; }")
            .arg(LucideIcons::colorText(colors.fieldFill), LucideIcons::colorText(colors.border),
                 LucideIcons::colorText(colors.secondaryText)));
    // The plus sign is a pixmap with its colour drawn in, so the style sheet cannot recolour it
    // and it is rendered again for each theme.
    if (auto* plus = m_add->findChild<QLabel*>(QStringLiteral("FeedbackAddIcon")))
        plus->setPixmap(LucideIcons::render(LucideIcons::plus(24), 24, colors.secondaryText));
}

} // namespace tarnwick
