// Renders the application's SVG logo into the PNG sizes a desktop icon theme wants.
//   tarnwick-icon-render <logo.svg> <output folder> <size>...
// Writes <output folder>/<size>x<size>/apps/tarnwick.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[]) {
    // Must be set before the application object exists, which picks its platform plugin on
    // construction; offscreen lets this run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: tarnwick-icon-render <logo.svg> <output folder> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        // Sizes are checked one at a time, so those before a bad one have already been written
        // when 2 is returned.
        if (!ok || size <= 0 || size > 1024)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before drawing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Drawing ends before save() reads the image.
        painter.end();
        // Both %2 markers take the size: 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/tarnwick.png")))
            return 1;
    }
    return 0;
}
