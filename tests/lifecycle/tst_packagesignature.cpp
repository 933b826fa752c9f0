/*
 * Checks that a client which requires the publisher's signature installs a package just when the
 * signature fits the bytes it received. Each test publishes content on the fixture's server,
 * chooses the signature that goes with it, and runs the repository's update check to its end. The
 * result is then judged from several sides: the returned message, the stored path and version, the
 * files in the user's folder and the recorded analytics events. The last test turns the
 * requirement off and expects an unsigned package to install.
 */
#include "LifecycleFixture.h"

#include "devserver/Signing.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QString kDemo = QStringLiteral("demo-assistant");
// Says that the package's signature check failed and asks the user to try again later. It is
// compared literally, so a change of wording in the client must be made here too.
const QString kSignatureFailed = QStringLiteral("辅助包签名校验失败，请稍后重试");

// False both when the file can't be opened and when fewer bytes were accepted than given. The file
// is closed on return, so the server can read it at once.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray fileMd5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result().toHex();
}

} // namespace

// Packages against a reference server that signs what it serves, with a client that requires the
// publisher's signature: a package whose bytes are not the ones the publisher signed is never put in
// place, even when its checksum matches what the server says.
class TestPackageSignature : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Takes the server and client down after each test, including each data row.
    void cleanup() { f.reset(); }
    void signatures_data();
    void signatures();
    void failedSignatureKeepsInstalledPackage();
    void withoutKeyUnsignedPackagesInstallAsBefore();

private:
    // Publishes `served` as version 2.0.0 of the demo assistant.
    bool publish(const QByteArray& served);
    QString writeTemp(const QString& name, const QByteArray& content);

    std::unique_ptr<LifecycleFixture> f;
    QByteArray m_release;
    QByteArray m_previous;
};

// The key requirement is set before start(), and sign-in comes last because it needs the running
// server. Analytics are installed anew each time, since signatures() expects exact event counts.
void TestPackageSignature::init() {
    RecordingAnalytics::install();
    f = std::make_unique<LifecycleFixture>();
    f->trustServerKey = true;
    QString error;
    QVERIFY2(f->start(&error), qPrintable(error));
    QCoro::waitFor(f->signIn());
    // Both packages are 262,168 bytes long and differ in one digit, so the size can't tell them
    // apart: just the signature can refuse one in place of the other.
    m_release = "#!/bin/sh\necho 2.0.0\n# " + QByteArray(256 * 1024, 'r') + '\n';
    m_previous = "#!/bin/sh\necho 1.0.0\n# " + QByteArray(256 * 1024, 'r') + '\n';
}

// Returns an empty path when writing fails; publish() turns that into false.
QString TestPackageSignature::writeTemp(const QString& name, const QByteArray& content) {
    const QString path = f->dir.filePath(name);
    return writeFile(path, content) ? path : QString();
}

bool TestPackageSignature::publish(const QByteArray& served) {
    // The name is derived from the content, so different packages normally get different files and
    // do not overwrite each other.
    const QString path = writeTemp(QStringLiteral("served-%1.sh").arg(qHash(served)), served);
    return !path.isEmpty() && f->server.publishVersion(kDemo, QStringLiteral("2.0.0"), -1, path);
}

// One row is accepted. The others each break one thing: the bytes, the key, the presence of a
// signature, the length, or the version that was signed.
void TestPackageSignature::signatures_data() {
    QTest::addColumn<QString>("served");    // "release", "flipped", "truncated"
    QTest::addColumn<QString>("signature"); // "own": the server signs what it serves; "release",
                                            // "previous": the server's signature of that file;
                                            // "other key"; "none"
    QTest::addColumn<bool>("accepted");
    QTest::newRow("valid") << "release"
                           << "own" << true;
    QTest::newRow("flipped byte") << "flipped"
                                  << "release" << false;
    QTest::newRow("other key") << "release"
                               << "other key" << false;
    QTest::newRow("missing signature") << "release"
                                       << "none" << false;
    QTest::newRow("truncated file") << "truncated"
                                    << "release" << false;
    QTest::newRow("previous version's signature") << "release"
                                                  << "previous" << false;
}

void TestPackageSignature::signatures() {
    QFETCH(QString, served);
    QFETCH(QString, signature);
    QFETCH(bool, accepted);

    QByteArray content = m_release;
    // The middle index is 262168 / 2 = 131084, inside the run of r. 0x72 ^ 0x20 gives 0x52, so one
    // r becomes R and the size stays the same. Truncation leaves 262168 - 4096 = 258072 bytes.
    if (served == QLatin1String("flipped"))
        content[content.size() / 2] = char(content.at(content.size() / 2) ^ 0x20);
    else if (served == QLatin1String("truncated"))
        content.chop(4096);
    QVERIFY(publish(content));

    // The "own" row matches no branch and keeps the server's own signature of what it serves. In
    // the next two branches the signature is genuine but was made over a file of its own, not over
    // the served content.
    if (signature == QLatin1String("release")) {
        f->server.setSignatureOverride(
            f->server.signFile(writeTemp(QStringLiteral("release.sh"), m_release)));
    } else if (signature == QLatin1String("previous")) {
        f->server.setSignatureOverride(
            f->server.signFile(writeTemp(QStringLiteral("previous.sh"), m_previous)));
    } else if (signature == QLatin1String("other key")) {
        devserver::SigningKey other;
        QString error;
        QVERIFY2(other.create(f->dir.filePath(QStringLiteral("other.key")), &error), qPrintable(error));
        // Signs exactly the served bytes, so the key is the one thing wrong in this row.
        f->server.setSignatureOverride(other.sign(content));
    } else if (signature == QLatin1String("none")) {
        f->server.setSignatureOverride(QString());
    }

    const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
    const auto path = f->local.getScriptPath(kDemo);
    if (accepted) {
        QVERIFY2(result.isSuccess(),
                 qPrintable(result.isFailure() ? result.failure()->message() : QString()));
        QVERIFY(path);
        // Compares the file on disk with the served content, so a success reported without the
        // right bytes in place fails here.
        QCOMPARE(fileMd5(*path), QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        return;
    }
    QVERIFY(result.isFailure());
    QCOMPARE(result.failure()->message(), kSignatureFailed);
    QVERIFY2(!path, "a package that failed its signature is never recorded");
    QVERIFY(!f->local.getVersionCode(kDemo));
    // Nothing of it is left where it could be started: the download went with it.
    const QDir folder(f->downloader->userFolder(QStringLiteral("demo2026")));
    QCOMPARE(folder.entryList(QDir::Files), QStringList());
    // A signature does not change on a second download: the checksum passed, so it is not fetched again.
    QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_download_start")).size(), 1);
    // The transfer itself went well, so the failure counts as a failed update and not as a failed
    // download.
    QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_download_fail")).size(), 0);
    QCOMPARE(RecordingAnalytics::named(QStringLiteral("script_update_fail")).size(), 1);
}

// The first check installs the server's initial package and gives the state to compare with. The
// second is offered 2.0.0 with the signature of another file and must leave the installed bytes
// and version code as they were.
void TestPackageSignature::failedSignatureKeepsInstalledPackage() {
    QVERIFY(QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {})).isSuccess());
    const QString installed = *f->local.getScriptPath(kDemo);
    const QByteArray before = fileMd5(installed);
    const auto version = f->local.getVersionCode(kDemo);

    QVERIFY(publish(m_release));
    f->server.setSignatureOverride(f->server.signFile(writeTemp(QStringLiteral("previous.sh"), m_previous)));
    const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
    QVERIFY(result.isFailure());
    QCOMPARE(result.failure()->message(), kSignatureFailed);
    QCOMPARE(fileMd5(installed), before);
    QCOMPARE(f->local.getVersionCode(kDemo), version);
    // The rejected download must not stay beside the installed package either.
    QVERIFY(!QFile::exists(installed + QStringLiteral(".tmp")));
}

void TestPackageSignature::withoutKeyUnsignedPackagesInstallAsBefore() {
    // init() has already built a fixture that requires signatures. It is dropped first, so that
    // the old one is gone before its replacement is built.
    f.reset();
    f = std::make_unique<LifecycleFixture>();
    QString error;
    QVERIFY2(f->start(&error), qPrintable(error));
    QCoro::waitFor(f->signIn());
    // Guards the premise: if a key were required here, the success below would say nothing about
    // clients without one.
    QVERIFY(!f->downloader->publisherKeys().isRequired());
    f->server.setSignatureOverride(QString());
    const auto result = QCoro::waitFor(f->repository->checkAndUpdateVersion(kDemo, {}, {}, {}));
    QVERIFY2(result.isSuccess(), qPrintable(result.isFailure() ? result.failure()->message() : QString()));
    QVERIFY(f->local.getScriptPath(kDemo));
}

QTEST_GUILESS_MAIN(TestPackageSignature)
#include "tst_packagesignature.moc"
