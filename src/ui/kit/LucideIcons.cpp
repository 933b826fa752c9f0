/*
 * Builds SVG text from shape bodies on a 24-unit grid and turns it into pixmaps or icons. A body
 * passes through stroked or filled, which add the root element with size and colour; render then
 * rasterises the text and swaps the word currentColor for the caller's colour. Icons built with a
 * real colour carry it in the text, so a colour given to render later does not change them. toIcon
 * wraps the text in an engine that calls render on demand and caches the result by size, scale and
 * mode.
 */
#include "ui/kit/LucideIcons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <functional>

namespace tarnwick {
namespace {

// The shapes inherit the stroke settings of the root element, so a body needs no colour or width
// of its own. The size changes only width and height while the viewBox stays at 24 units: at size
// 48 one unit is 2 pixels and the stroke 4 pixels wide.
QString stroked(const QString& body, const QString& color, int size) {
    // Colour and body go in through a single arg call, so a percent sign followed by a digit
    // inside one of them is not taken for a placeholder of the other.
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 24 24\" "
               "fill=\"none\" stroke=\"%2\" stroke-width=\"2\" stroke-linecap=\"round\" "
               "stroke-linejoin=\"round\">%3</svg>")
        .arg(size)
        .arg(color, body);
}

// Paints the inside of the shapes and no outline, so it suits closed shapes only: an open line
// such as the plus sign has no area and would vanish.
QString filled(const QString& body, const QString& color, int size) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 24 24\" "
               "fill=\"%2\" stroke=\"none\">%3</svg>")
        .arg(size)
        .arg(color, body);
}

// The token that render searches for. Text built with it has no fixed colour yet, so the same text
// can be drawn in several colours, as the icon engine does for its normal and active states.
const QString kCurrent = QStringLiteral("currentColor");

const QString kPackage = QStringLiteral("<path d=\"M11 21.73a2 2 0 0 0 2 0l7-4A2 2 0 0 0 21 16V8a2 2 0 0 "
                                        "0-1-1.73l-7-4a2 2 0 0 0-2 0l-7 4A2 2 0 0 0 3 "
                                        "8v8a2 2 0 0 0 1 1.73z\"/><path d=\"M12 22V12\"/><path d=\"m3.3 7 "
                                        "7.703 4.734a2 2 0 0 0 1.994 0L20.7 7\"/>"
                                        "<path d=\"m7.5 4.27 9 5.15\"/>");
// The outline runs from 2 to 22 across and the 2-unit stroke reaches one unit further, from 1 to
// 23, so nothing is cut off at the edge of the 24-unit box.
const QString kCreditCard = QStringLiteral("<rect width=\"20\" height=\"14\" x=\"2\" y=\"5\" rx=\"2\"/><line "
                                           "x1=\"2\" x2=\"22\" y1=\"10\" y2=\"10\"/>");
// The two buttons are lines only 0.01 units long: the round caps of the stroke turn each into a
// dot 2 units wide. Drawn through filled they would not show.
const QString kGamepad2 = QStringLiteral(
    "<line x1=\"6\" x2=\"10\" y1=\"11\" y2=\"11\"/><line x1=\"8\" x2=\"8\" y1=\"9\" y2=\"13\"/>"
    "<line x1=\"15\" x2=\"15.01\" y1=\"12\" y2=\"12\"/><line x1=\"18\" x2=\"18.01\" y1=\"10\" y2=\"10\"/>"
    "<path d=\"M17.32 5H6.68a4 4 0 0 0-3.978 3.59c-.006.052-.01.101-.017.152C2.604 9.416 2 14.456 2 16a3 3 0 "
    "0 0 3 "
    "3c1 0 1.5-.5 2-1l1.414-1.414A2 2 0 0 1 9.828 16h4.344a2 2 0 0 1 1.414.586L17 18c.5.5 1 1 2 1a3 3 0 0 0 "
    "3-3c0-1.545"
    "-.604-6.584-.685-7.258-.007-.05-.011-.1-.017-.151A4 4 0 0 0 17.32 5z\"/>");
const QString kClock =
    QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><polyline points=\"12 6 12 12 16 14\"/>");
const QString kCrown = QStringLiteral(
    "<path d=\"M11.562 3.266a.5.5 0 0 1 .876 0L15.39 8.87a1 1 0 0 0 1.516.294L21.183 5.5a.5.5 0 0 1 "
    ".798.519l-2.834 "
    "10.246a1 1 0 0 1-.956.734H5.81a1 1 0 0 1-.957-.734L2.02 6.02a.5.5 0 0 1 .798-.519l4.276 3.664a1 1 0 0 0 "
    "1.516-.294z\"/><path d=\"M5 21h14\"/>");
const QString kSettings = QStringLiteral("<path d=\"M12.22 2h-.44a2 2 0 0 0-2 2v.18a2 2 0 0 1-1 "
                                         "1.73l-.43.25a2 2 0 0 1-2 0l-.15-.08a2 2 0 0 0-2.73.73l-.22"
                                         ".38a2 2 0 0 0 .73 2.73l.15.1a2 2 0 0 1 1 1.72v.51a2 2 0 0 1-1 "
                                         "1.74l-.15.09a2 2 0 0 0-.73 2.73l.22.38a2 2 0 0 0 "
                                         "2.73.73l.15-.08a2 2 0 0 1 2 0l.43.25a2 2 0 0 1 1 1.73V20a2 2 0 0 0 "
                                         "2 2h.44a2 2 0 0 0 2-2v-.18a2 2 0 0 1 1-1.73l"
                                         ".43-.25a2 2 0 0 1 2 0l.15.08a2 2 0 0 0 2.73-.73l.22-.39a2 2 0 0 "
                                         "0-.73-2.73l-.15-.08a2 2 0 0 1-1-1.74v-.5a2 2 0 0 "
                                         "1 1-1.74l.15-.09a2 2 0 0 0 .73-2.73l-.22-.38a2 2 0 0 "
                                         "0-2.73-.73l-.15.08a2 2 0 0 1-2 0l-.43-.25a2 2 0 0 1-1-1.73V4a2"
                                         " 2 0 0 0-2-2z\"/><circle cx=\"12\" cy=\"12\" r=\"3\"/>");
const QString kLayers = QStringLiteral("<path d=\"m12.83 2.18a2 2 0 0 0-1.66 0L2.6 6.08a1 1 0 0 0 0 "
                                       "1.83l8.58 3.91a2 2 0 0 0 1.66 0l8.58-3.9a1 1 0 0 0 "
                                       "0-1.83Z\"/><path d=\"m22 17.65-9.17 4.16a2 2 0 0 1-1.66 0L2 "
                                       "17.65\"/><path d=\"m22 12.65-9.17 4.16a2 2 0 0 1-1.66 "
                                       "0L2 12.65\"/>");
const QString kZap = QStringLiteral("<polygon points=\"13 2 3 14 12 14 11 22 21 10 12 10 13 2\"/>");
const QString kTarget = QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><circle cx=\"12\" cy=\"12\" "
                                       "r=\"6\"/><circle cx=\"12\" cy=\"12\" r=\"2\"/>");
const QString kSearch = QStringLiteral("<circle cx=\"11\" cy=\"11\" r=\"8\"/><path d=\"m21 21-4.3-4.3\"/>");
const QString kFilter = QStringLiteral("<polygon points=\"22 3 2 3 10 12.46 10 19 14 21 14 12.46 22 3\"/>");
const QString kArrowUpDown = QStringLiteral(
    "<path d=\"m21 16-4 4-4-4\"/><path d=\"M17 20V4\"/><path d=\"m3 8 4-4 4 4\"/><path d=\"M7 4v16\"/>");
const QString kUser = QStringLiteral(
    "<path d=\"M19 21v-2a4 4 0 0 0-4-4H9a4 4 0 0 0-4 4v2\"/><circle cx=\"12\" cy=\"7\" r=\"4\"/>");
const QString kUpload =
    QStringLiteral("<path d=\"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4\"/><polyline points=\"17 8 "
                   "12 3 7 8\"/><line x1=\"12\" x2=\"12\" y1=\"3\" y2=\"15\"/>");
// Shares the tray path with the upload shape; only the arrow differs, with its head at y 15
// instead of y 3.
const QString kDownload =
    QStringLiteral("<path d=\"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4\"/><polyline points=\"7 "
                   "10 12 15 17 10\"/><line x1=\"12\" x2=\"12\" y1=\"15\" y2=\"3\"/>");
// A closed polygon, used both as an outline and as a solid star. The outline reaches about one
// unit further out on each side, because half of its stroke lies outside the polygon.
const QString kStar = QStringLiteral("<polygon points=\"12 2 15.09 8.26 22 9.27 17 14.14 18.18 21.02 12 "
                                     "17.77 5.82 21.02 7 14.14 2 9.27 8.91 8.26 12 "
                                     "2\"/>");
const QString kShare2 = QStringLiteral(
    "<circle cx=\"18\" cy=\"5\" r=\"3\"/><circle cx=\"6\" cy=\"12\" r=\"3\"/><circle cx=\"18\" cy=\"19\" "
    "r=\"3\"/>"
    "<line x1=\"8.59\" x2=\"15.42\" y1=\"13.51\" y2=\"17.49\"/><line x1=\"15.41\" x2=\"8.59\" y1=\"6.51\" "
    "y2=\"10.49\"/>");
// Lower-case path commands are relative: the line starts at (9, 18), goes to (15, 12) and ends at
// (9, 6).
const QString kChevronRight = QStringLiteral("<path d=\"m9 18 6-6-6-6\"/>");
const QString kPlus = QStringLiteral("<path d=\"M5 12h14\"/><path d=\"M12 5v14\"/>");
const QString kInfo =
    QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><path d=\"M12 16v-4\"/><path d=\"M12 8h.01\"/>");
const QString kTrash2 = QStringLiteral(
    "<path d=\"M3 6h18\"/><path d=\"M19 6v14c0 1-1 2-2 2H7c-1 0-2-1-2-2V6\"/><path d=\"M8 6V4c0-1 1-2 "
    "2-2h4c1 0 2 1 2 "
    "2v2\"/><line x1=\"10\" x2=\"10\" y1=\"11\" y2=\"17\"/><line x1=\"14\" x2=\"14\" y1=\"11\" y2=\"17\"/>");
const QString kDollarSign = QStringLiteral("<line x1=\"12\" x2=\"12\" y1=\"2\" y2=\"22\"/><path d=\"M17 "
                                           "5H9.5a3.5 3.5 0 0 0 0 7h5a3.5 3.5 0 0 1 0 7H6\"/>");
const QString kAlertTriangle = QStringLiteral("<path d=\"m21.73 18-8-14a2 2 0 0 0-3.48 0l-8 14A2 2 0 0 0 4 "
                                              "21h16a2 2 0 0 0 1.73-3Z\"/><path d=\"M12 9v4\"/>"
                                              "<path d=\"M12 17h.01\"/>");
const QString kPlay = QStringLiteral("<polygon points=\"6 3 20 12 6 21 6 3\"/>");

// Bodies for the window and form icons, keyed by the name that chrome looks up. The table is built
// on the first call and shared by later ones; names are case-sensitive, so "eyeOff" is found and
// "eyeoff" is not.
const QHash<QString, QString>& chromeShapes() {
    static const QHash<QString, QString> shapes{
        {QStringLiteral("lock"),
         QStringLiteral("<rect width=\"18\" height=\"11\" x=\"3\" y=\"11\" rx=\"2\" ry=\"2\"/>"
                        "<path d=\"M7 11V7a5 5 0 0 1 10 0v4\"/>")},
        {QStringLiteral("eye"),
         QStringLiteral("<path d=\"M2 12s3-7 10-7 10 7 10 7-3 7-10 7-10-7-10-7Z\"/><circle "
                        "cx=\"12\" cy=\"12\" r=\"3\"/>")},
        {QStringLiteral("eyeOff"),
         QStringLiteral(
             "<path d=\"M9.88 9.88a3 3 0 1 0 4.24 4.24\"/><path d=\"M10.73 5.08A10.43 10.43 0 0 1 12 5c7 0 "
             "10 7 10 7a13.16 13.16 0 0 1-1.67 2.68\"/><path d=\"M6.61 6.61A13.526 13.526 0 0 0 2 12s3 7 10 "
             "7a9.74 9.74 0 0 0 5.39-1.61\"/><line x1=\"2\" x2=\"22\" y1=\"2\" y2=\"22\"/>")},
        {QStringLiteral("x"), QStringLiteral("<path d=\"M18 6 6 18\"/><path d=\"m6 6 12 12\"/>")},
        {QStringLiteral("minus"), QStringLiteral("<path d=\"M5 12h14\"/>")},
        {QStringLiteral("square"),
         QStringLiteral("<rect width=\"16\" height=\"16\" x=\"4\" y=\"4\" rx=\"2\"/>")},
        {QStringLiteral("copy"),
         QStringLiteral("<rect width=\"12\" height=\"12\" x=\"8\" y=\"8\" rx=\"2\"/><path "
                        "d=\"M4 16V6a2 2 0 0 1 2-2h10\"/>")},
        {QStringLiteral("headphones"),
         QStringLiteral(
             "<path d=\"M3 14h3a2 2 0 0 1 2 2v3a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a9 9 0 0 1 18 0v7a2 2 0 0 "
             "1-2 2h-1a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3\"/>")},
        {QStringLiteral("circleUser"),
         QStringLiteral(
             "<circle cx=\"12\" cy=\"12\" r=\"10\"/><circle cx=\"12\" cy=\"10\" r=\"3\"/><path d=\"M7 "
             "20.662V19a2 2 0 0 1 2-2h6a2 2 0 0 1 2 2v1.662\"/>")},
        {QStringLiteral("circleAlert"),
         QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/><line x1=\"12\" x2=\"12\" "
                        "y1=\"8\" y2=\"12\"/><line x1=\"12\" x2=\"12.01\" y1=\"16\" "
                        "y2=\"16\"/>")},
        {QStringLiteral("check"), QStringLiteral("<path d=\"M20 6 9 17l-5-5\"/>")},
        {QStringLiteral("chevronDown"), QStringLiteral("<path d=\"m6 9 6 6 6-6\"/>")},
        {QStringLiteral("fileText"),
         QStringLiteral(
             "<path d=\"M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z\"/><path d=\"M14 2v4a2 "
             "2 0 0 0 2 2h4\"/><path d=\"M10 9H8\"/><path d=\"M16 13H8\"/><path d=\"M16 17H8\"/>")},
        {QStringLiteral("shield"),
         QStringLiteral(
             "<path d=\"M20 13c0 5-3.5 7.5-7.66 8.95a1 1 0 0 1-.67-.01C7.5 20.5 4 18 4 13V6a1 1 0 0 1 "
             "1-1c2 0 4.5-1.2 6.24-2.72a1.17 1.17 0 0 1 1.52 0C14.51 3.81 17 5 19 5a1 1 0 0 1 1 1z\"/>")},
        {QStringLiteral("monitor"),
         QStringLiteral("<rect width=\"20\" height=\"14\" x=\"2\" y=\"3\" rx=\"2\"/><line "
                        "x1=\"8\" x2=\"16\" y1=\"21\" y2=\"21\"/><line x1=\"12\" x2=\"12\" "
                        "y1=\"17\" y2=\"21\"/>")},
    };
    return shapes;
}

} // namespace

// HexRgb leaves out the alpha channel, so a half-transparent colour comes out opaque. QColor(0xFF,
// 0x8F, 0x00) gives "#FF8F00".
QString LucideIcons::colorText(const QColor& color) {
    return color.name(QColor::HexRgb).toUpper();
}

// The text always states 28 pixels. That is only its natural size: render stretches the drawing to
// the size it is given.
QString LucideIcons::package(const QColor& color) {
    return stroked(kPackage, colorText(color), 28);
}
QString LucideIcons::creditCard(const QColor& color, int size) {
    return stroked(kCreditCard, colorText(color), size);
}
QString LucideIcons::gamepad2(int size, const QColor& color) {
    return stroked(kGamepad2, colorText(color), size);
}
QString LucideIcons::clock(const QColor& color, int size) {
    return stroked(kClock, colorText(color), size);
}
QString LucideIcons::crown(const QColor& color, int size) {
    return stroked(kCrown, colorText(color), size);
}
QString LucideIcons::settings(const QColor& color, int size) {
    return stroked(kSettings, colorText(color), size);
}
QString LucideIcons::layers(const QColor& color) {
    return stroked(kLayers, colorText(color), 20);
}
QString LucideIcons::zap(const QColor& color) {
    return stroked(kZap, colorText(color), 20);
}
QString LucideIcons::target(const QColor& color) {
    return stroked(kTarget, colorText(color), 96);
}
// This and the following builders take no colour and leave currentColor in the text, so the colour
// has to be given to render or toIcon.
QString LucideIcons::search(int size) {
    return stroked(kSearch, kCurrent, size);
}
QString LucideIcons::filter(int size) {
    return stroked(kFilter, kCurrent, size);
}
QString LucideIcons::arrowUpDown(int size) {
    return stroked(kArrowUpDown, kCurrent, size);
}
QString LucideIcons::user(int size) {
    return stroked(kUser, kCurrent, size);
}
QString LucideIcons::upload(int size) {
    return stroked(kUpload, kCurrent, size);
}
QString LucideIcons::download(int size) {
    return stroked(kDownload, kCurrent, size);
}
QString LucideIcons::star(int size) {
    return stroked(kStar, kCurrent, size);
}
QString LucideIcons::share2(int size) {
    return stroked(kShare2, kCurrent, size);
}
QString LucideIcons::chevronRight(int size) {
    return stroked(kChevronRight, kCurrent, size);
}
QString LucideIcons::plus(int size) {
    return stroked(kPlus, kCurrent, size);
}
QString LucideIcons::info(int size) {
    return stroked(kInfo, kCurrent, size);
}
QString LucideIcons::trash2(int size) {
    return stroked(kTrash2, kCurrent, size);
}
QString LucideIcons::dollarSign(int size) {
    return stroked(kDollarSign, kCurrent, size);
}
QString LucideIcons::alertTriangle(int size) {
    return stroked(kAlertTriangle, kCurrent, size);
}
QString LucideIcons::starFilled(int size) {
    return filled(kStar, kCurrent, size);
}
QString LucideIcons::play(int size) {
    return filled(kPlay, kCurrent, size);
}

// Looks the name up in a table of small adapters that give the builders one common signature. An
// adapter drops what its builder cannot use: "layers" asked for at size 40 still states 20 pixels,
// and "search" ignores the colour and keeps currentColor. A caller that wants such an icon
// coloured passes the colour to render as well.
Result<QString> LucideIcons::icon(const QString& name, const QColor& color, int size) {
    using Builder = std::function<QString(const QColor&, int)>;
    // Built once, on the first call. A new icon needs an entry here besides its builder, or the
    // lookup by name fails. The lambda for gamepad2 swaps the arguments, because that builder
    // takes the size first.
    static const QHash<QString, Builder> builders{
        {QStringLiteral("package"), [](const QColor& c, int) { return package(c); }},
        {QStringLiteral("creditCard"), [](const QColor& c, int s) { return creditCard(c, s); }},
        {QStringLiteral("gamepad2"), [](const QColor& c, int s) { return gamepad2(s, c); }},
        {QStringLiteral("clock"), [](const QColor& c, int s) { return clock(c, s); }},
        {QStringLiteral("crown"), [](const QColor& c, int s) { return crown(c, s); }},
        {QStringLiteral("settings"), [](const QColor& c, int s) { return settings(c, s); }},
        {QStringLiteral("layers"), [](const QColor& c, int) { return layers(c); }},
        {QStringLiteral("zap"), [](const QColor& c, int) { return zap(c); }},
        {QStringLiteral("target"), [](const QColor& c, int) { return target(c); }},
        {QStringLiteral("search"), [](const QColor&, int s) { return search(s); }},
        {QStringLiteral("filter"), [](const QColor&, int s) { return filter(s); }},
        {QStringLiteral("arrowUpDown"), [](const QColor&, int s) { return arrowUpDown(s); }},
        {QStringLiteral("user"), [](const QColor&, int s) { return user(s); }},
        {QStringLiteral("upload"), [](const QColor&, int s) { return upload(s); }},
        {QStringLiteral("download"), [](const QColor&, int s) { return download(s); }},
        {QStringLiteral("star"), [](const QColor&, int s) { return star(s); }},
        {QStringLiteral("share2"), [](const QColor&, int s) { return share2(s); }},
        {QStringLiteral("chevronRight"), [](const QColor&, int s) { return chevronRight(s); }},
        {QStringLiteral("plus"), [](const QColor&, int s) { return plus(s); }},
        {QStringLiteral("info"), [](const QColor&, int s) { return info(s); }},
        {QStringLiteral("trash2"), [](const QColor&, int s) { return trash2(s); }},
        {QStringLiteral("dollarSign"), [](const QColor&, int s) { return dollarSign(s); }},
        {QStringLiteral("alertTriangle"), [](const QColor&, int s) { return alertTriangle(s); }},
        {QStringLiteral("starFilled"), [](const QColor&, int s) { return starFilled(s); }},
        {QStringLiteral("play"), [](const QColor&, int s) { return play(s); }},
    };
    const auto it = builders.constFind(name);
    if (it == builders.constEnd())
        return UnknownFailure(QStringLiteral("Unknown icon: %1").arg(name));
    return it.value()(color, size);
}

// An unknown name yields an empty body and so a valid SVG that draws nothing; unlike icon, no
// failure is reported.
QString LucideIcons::chrome(const QString& name, int size) {
    return stroked(chromeShapes().value(name), kCurrent, size);
}

// Draws into a square pixmap of physical pixels and then labels it with the ratio, so that it
// takes up the logical size on screen. Size 18 at ratio 1.25 is 22.5 physical pixels, rounded up
// to 23. Needs a running GUI application, as QPixmap does.
QPixmap LucideIcons::render(const QString& svg, int size, const QColor& color, qreal dpr) {
    // Zero, the default, or a negative ratio means the ratio of the application; without an
    // application object it is 1.
    if (dpr <= 0)
        dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QString text = svg;
    // Replaces each occurrence in a local copy, so the caller's text can be rendered again in
    // another colour.
    text.replace(kCurrent, colorText(color));
    QSvgRenderer renderer(text.toUtf8());
    const int physical = qCeil(size * dpr);
    QPixmap pixmap(physical, physical);
    // A new pixmap has undefined content, and the SVG covers only part of it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, physical, physical));
    painter.end();
    // Set only after drawing: with the ratio already in place the painter would count in logical
    // units, and a rectangle of physical size would run past the pixmap at ratios above 1.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

namespace {
// Renders the SVG text at the size and scale a button asks for, once per size, scale and state.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(QString svg, int size, QColor color, QColor active)
        : m_svg(std::move(svg))
        , m_size(size)
        , m_color(std::move(color))
        , m_active(std::move(active)) {}

    // QIcon calls this when a shared icon has to be detached. The copy starts with an empty cache
    // and renders again when asked.
    QIconEngine* clone() const override { return new SvgIconEngine(m_svg, m_size, m_color, m_active); }
    // Reports at most the size given to toIcon: with 18, a request for 32 by 32 gives 18 by 18 and
    // one for 16 by 16 stays as it is. If the bounded size would be empty, the request is returned
    // unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return size.boundedTo(QSize(m_size, m_size)).isEmpty() ? size : size.boundedTo(QSize(m_size, m_size));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The scale is passed as 1.0 and not 0, because render would read 0 as a request for the
        // application's ratio.
        return scaledPixmap(size, mode, state, 1.0);
    }
    // Both pixmap and paint end here. The on/off state is ignored, so checked and unchecked
    // buttons look the same, and it needs no place in the cache key.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The icons are square, so the shorter side counts: 24 by 18 gives 18. The lower bound of
        // 1 keeps an empty size from asking for a pixmap without pixels.
        const int side = qMax(1, qMin(size.width(), size.height()));
        const bool active = mode == QIcon::Active && m_active.isValid();
        // Side 18 at scale 1.5 in disabled mode gives "18/1.5/1". The mode has to be in the key
        // because it decides the colour and the greying; the SVG text and the colours never change
        // within an engine and can stay out.
        const QString key = QStringLiteral("%1/%2/%3").arg(side).arg(scale).arg(int(mode));
        if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
            return *it;
        QPixmap drawn = LucideIcons::render(m_svg, side, active ? m_active : m_color, scale);
        if (mode == QIcon::Disabled) {
            // The style derives the disabled look from the option's palette, so that must be
            // filled in before the call.
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(QIcon::Disabled, drawn, &option);
        }
        m_cache.insert(key, drawn);
        return drawn;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Takes the scale of the device being painted on, so a window on a high-density screen
        // gets a pixmap with enough pixels.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

private:
    QString m_svg;
    // Limits only the size that actualSize reports; scaledPixmap draws larger when asked to.
    int m_size;
    QColor m_color;
    QColor m_active;
    QHash<QString, QPixmap> m_cache;
};
} // namespace

// The QIcon takes ownership of the engine. An invalid active colour, the default, keeps the normal
// colour on hover.
QIcon LucideIcons::toIcon(const QString& svg, int size, const QColor& color, const QColor& activeColor) {
    return QIcon(new SvgIconEngine(svg, size, color, activeColor));
}

} // namespace tarnwick
