#include "core/AppLogger.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("星梭工坊"));

    QLabel window(QStringLiteral("星梭工坊"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
