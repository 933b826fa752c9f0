/*
 * Feeds the files of the link corpus to the envelope decoder, one test row per file, and holds
 * each outcome against the promise in the file's name. Rows carry only paths, so a file is read
 * when its row runs. An envelope that decodes is also serialised, read as an error and, if it has
 * a payload, parsed as a status report; the last two calls need only return.
 */
#include "link/StatusReportMessage.h"
#include "link/WSMessageEnvelope.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tarnwick;

// Replays the nasty frames of the corpus (also the fuzzer's seed corpus). A file's name says what must
// happen: "ok-…" decodes, "WS_MSG_00N-…" fails with that code, "any-…" only has to be handled.
class TestFrameCorpus : public QObject {
    Q_OBJECT
private slots:
    void replay_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(TARNWICK_LINK_CORPUS));
        const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
        // A wrong corpus path lists nothing, and without this floor the test would pass without
        // replaying a frame.
        QVERIFY(files.size() >= 10);
        for (const QString& name : files)
            QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
    void replay() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString frame = QString::fromUtf8(file.readAll());
        const QString name = QFileInfo(path).fileName();

        const EnvelopeDecodeResult result =
            WSMessageEnvelope::fromWebSocketMessage(std::optional<QString>(frame));
        QVERIFY(result.ok() != result.error.has_value());
        if (result.ok()) {
            QVERIFY(!result.envelope->toJsonText().isEmpty());
            result.envelope->errorPayload();
            if (result.envelope->payload)
                StatusReportMessage::fromWebSocketJson(*result.envelope->payload, 1'700'000'000'000);
        } else {
            QVERIFY(!result.error->toString().isEmpty());
        }

        // The expected code is the first ten characters of the name: "WS_MSG_001-x" must fail with
        // "WS_MSG_001".
        if (name.startsWith(QLatin1String("ok-")))
            QVERIFY2(result.ok(), qPrintable(result.error ? result.error->toString() : QString()));
        else if (name.startsWith(QLatin1String("WS_MSG_")))
            QCOMPARE(result.error ? result.error->code : QStringLiteral("decoded"), name.left(10));
    }
};

QTEST_GUILESS_MAIN(TestFrameCorpus)
#include "tst_framecorpus.moc"
