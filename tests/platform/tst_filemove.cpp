/*
 * Checks that a move replaces an existing target and removes the source name, and that a missing
 * source is reported in the returned status and error text.
 */
#include "platform/files/FileMove.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

// The POSIX backend of the file move (the Windows one runs under Wine in tst_win32_filemove).
class TestFileMove : public QObject {
    Q_OBJECT
private slots:
    void replacesTheTargetInOneStep() {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("pkg.exe.tmp"));
        const QString to = dir.filePath(QStringLiteral("pkg.exe"));
        // Each QFile is closed by its destructor at the end of the loop body, so the content is on
        // its way out of Qt's buffer before the move.
        for (const auto& [path, content] : {std::pair{from, "new"}, std::pair{to, "old"}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const MoveResult moved = moveFileReplacing(from, to);
        QCOMPARE(moved.status, MoveStatus::Moved);
        QVERIFY(moved.error.isEmpty());
        QFile result(to);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
    }

    void missingSourceFailsWithTheSystemText() {
        QTemporaryDir dir;
        // The directory exists and only the source is missing, so nothing else explains the
        // failure. The text is merely required to be non-empty because system messages vary.
        const MoveResult moved =
            moveFileReplacing(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("x")));
        QCOMPARE(moved.status, MoveStatus::Failed);
        QVERIFY(!moved.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileMove)
#include "tst_filemove.moc"
