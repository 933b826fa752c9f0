/*
 * Parses the options, exits with 2 and the usage text when they are bad, otherwise runs the
 * assistant until it finishes.
 */
#include "DemoAssistant.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const auto options = DemoOptions::parse(app.arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "tarnwick-demo-assistant: %s\n%s", qPrintable(error),
                     qPrintable(DemoOptions::usage()));
        return 2;
    }
    DemoAssistant assistant(*options);
    // Queued, because exit has no effect before exec runs.
    QObject::connect(&assistant, &DemoAssistant::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    assistant.start();
    return app.exec();
}
