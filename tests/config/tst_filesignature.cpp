/*
 * Creates three signing keys in a temporary directory and uses them to sign byte arrays and files,
 * which the verification code then judges. Qt Test runs initTestCase first, and the later tests
 * rely on the keys and the publisher.pub file it leaves in the shared directory. The tests move
 * from parsing key text, through choosing the source of the key file list, to the verdict on a
 * file. Slots ending in _data supply rows, and the slot of the same name runs once per row.
 */
#include "config/FileSignature.h"
#include "config/PublisherKeys.h"
#include "devserver/Signing.h"
#include "platform/Preferences.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using devserver::SigningKey;

// Lets the enum travel through QVariant, which addColumn and QFETCH use for the expected verdict.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SignatureVerdict)

namespace {

// Succeeds when the whole content was accepted, so a short write counts as failure. WriteOnly
// truncates, which lets the verdict rows reuse one path: an empty row leaves nothing of the 300
// KiB row before it.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The publisher-key setting and the streaming signature check that installers and packages pass: the
// publisher's tool signs, the client verifies, and every way a file can differ from what was signed fails.
class TestFileSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keyFileText_data();
    void keyFileText();
    void settingComesFromTheFirstSourceThatNamesFiles();
    void verdicts_data();
    void verdicts();
    void brokenKeySettingStillRequiresSignatures();
    void streamedInChunksEqualsWholeFile();

private:
    // Holds every key and data file the tests write, and deletes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    SigningKey m_publisher;
    // Its public key is never put in a key setting, so signatures made with it must be refused.
    SigningKey m_other;
    // Stands beside the publisher's key in the rotation rows, where either key may sign.
    SigningKey m_rotated;
    QString m_publisherPub;
};

void TestFileSignature::initTestCase() {
    QString error;
    QVERIFY2(m_publisher.create(m_dir.filePath(QStringLiteral("publisher.key")), &error), qPrintable(error));
    QVERIFY2(m_other.create(m_dir.filePath(QStringLiteral("other.key")), &error), qPrintable(error));
    QVERIFY2(m_rotated.create(m_dir.filePath(QStringLiteral("rotated.key")), &error), qPrintable(error));
    m_publisherPub = m_dir.filePath(QStringLiteral("publisher.pub"));
    QVERIFY(m_publisher.writePublicKeyFile(m_publisherPub, &error));
    // The secret key file is for its owner only.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any shared bit makes the result non-zero: a file with mode 0644 would fail through ReadGroup
    // and ReadOther.
    QVERIFY(!(QFile::permissions(m_dir.filePath(QStringLiteral("publisher.key"))) & others));
}

void TestFileSignature::keyFileText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("keys"); // -1: refused
    const QByteArray key = QByteArray(32, '\x07').toBase64();
    const QByteArray other = QByteArray(32, '\x08').toBase64();
    QTest::newRow("one key") << key + "\n" << 1;
    QTest::newRow("comments, blanks, CRLF, two keys")
        << "# publisher\r\n\r\n" + key + "\r\n  " + other + "  \n"
        << 2;
    // Text that yields no key is refused outright and does not count as a list of zero keys.
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("only comments") << QByteArray("# nothing here\n") << -1;
    // 31, 32 and 33 bytes all encode to 44 base64 characters and differ in padding alone, so the
    // length of the text cannot tell them apart; the decoded size must be 32.
    QTest::newRow("31 bytes") << QByteArray(31, '\x07').toBase64() << -1;
    QTest::newRow("33 bytes") << QByteArray(33, '\x07').toBase64() << -1;
    QTest::newRow("not base64") << QByteArray("this-is-not-a-key!\n") << -1;
    // One bad line refuses the whole text, although the line before it is a good key.
    QTest::newRow("a key beside garbage") << key + "\nxyz\n" << -1;
    QTest::newRow("a secret key file") << QByteArray("ed25519-secret-key ") + key + "\n" << -1;
}

void TestFileSignature::keyFileText() {
    QFETCH(QByteArray, text);
    QFETCH(int, keys);
    const auto parsed = PublisherKeys::parse(text);
    // Maps a refusal to -1, so a parser that returned an empty list would give 0 and fail the
    // refusal rows.
    QCOMPARE(parsed ? int(parsed->size()) : -1, keys);
}

// The command line wins over the environment, which wins over the stored preference. The winning
// source replaces the others entirely; their lists are not merged.
void TestFileSignature::settingComesFromTheFirstSourceThatNamesFiles() {
    Preferences prefs(m_dir.filePath(QStringLiteral("prefs.ini")));
    prefs.setString(ApiSettings::kPublisherKeyPreference, QStringLiteral("/p/one.pub:/p/two.pub"));
    QProcessEnvironment env;
    env.insert(ApiSettings::kPublisherKeyEnv, QStringLiteral("/e/one.pub"));
    const QStringList program{QStringLiteral("tarnwick")};

    QCOMPARE(ApiSettings::resolve(program, QProcessEnvironment(), &prefs).publisherKeyFiles,
             (QStringList{"/p/one.pub", "/p/two.pub"}));
    QCOMPARE(ApiSettings::resolve(program, env, &prefs).publisherKeyFiles, QStringList{"/e/one.pub"});
    // Both spellings of the option are accepted, and repeating it adds files in the order given.
    QCOMPARE(
        ApiSettings::resolve(
            program + QStringList{"--publisher-key", "/c/old.pub", "--publisher-key=/c/new.pub"}, env, &prefs)
            .publisherKeyFiles,
        (QStringList{"/c/old.pub", "/c/new.pub"}));
    // Preferences may be null; with no source at all the list is empty.
    QVERIFY(ApiSettings::resolve(program, QProcessEnvironment(), nullptr).publisherKeyFiles.isEmpty());
}

void TestFileSignature::verdicts_data() {
    QTest::addColumn<QString>("keyFiles"); // files of the setting, ':'-separated; "" = none
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("signature"); // "publisher" / "other" / "rotated": that key over `signed`
    QTest::addColumn<QByteArray>("signedBytes");
    QTest::addColumn<SignatureVerdict>("expected");

    // v1 and v2 have equal length, 25 + 307200 = 307225 bytes, and differ in a single version
    // digit, so size cannot reveal a swapped signature.
    QByteArray v2 = "Tarnwick installer 1.1.0\n" + QByteArray(300 * 1024, 'x');
    QByteArray v1 = "Tarnwick installer 1.0.0\n" + QByteArray(300 * 1024, 'x');
    QByteArray flipped = v2;
    // Index 307225 / 2 = 153612 falls among the filler, so one bit turns an 'x' (0x78) into 'y'
    // (0x79).
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] ^ 0x01;
    const QString pub = QStringLiteral("publisher.pub");
    // The rotated key comes first, so the old-key row passes only if verification goes on to the
    // second key.
    const QString both = QStringLiteral("rotated.pub:publisher.pub");

    QTest::newRow("valid") << pub << v2 << "publisher" << v2 << SignatureVerdict::Valid;
    QTest::newRow("flipped byte") << pub << flipped << "publisher" << v2 << SignatureVerdict::Invalid;
    QTest::newRow("other key") << pub << v2 << "other" << v2 << SignatureVerdict::Invalid;
    QTest::newRow("missing signature") << pub << v2 << "" << v2 << SignatureVerdict::Missing;
    QTest::newRow("truncated file") << pub << v2.left(v2.size() - 1) << "publisher" << v2
                                    << SignatureVerdict::Invalid;
    QTest::newRow("previous version's signature")
        << pub << v2 << "publisher" << v1 << SignatureVerdict::Invalid;
    QTest::newRow("not base64") << pub << v2 << "%%%" << v2 << SignatureVerdict::Invalid;
    QTest::newRow("empty file signed")
        << pub << QByteArray() << "publisher" << QByteArray() << SignatureVerdict::Valid;
    QTest::newRow("rotation: new key") << both << v2 << "rotated" << v2 << SignatureVerdict::Valid;
    QTest::newRow("rotation: old key") << both << v2 << "publisher" << v2 << SignatureVerdict::Valid;
    // With no key configured even altered bytes without a signature are not rejected here.
    QTest::newRow("no key: checksums decide") << "" << flipped << "" << v2 << SignatureVerdict::NotRequired;
}

void TestFileSignature::verdicts() {
    QFETCH(QString, keyFiles);
    QFETCH(QByteArray, served);
    QFETCH(QString, signature);
    QFETCH(QByteArray, signedBytes);
    QFETCH(SignatureVerdict, expected);

    QString error;
    QVERIFY(m_rotated.writePublicKeyFile(m_dir.filePath(QStringLiteral("rotated.pub")), &error));
    ApiSettings settings;
    // Splitting "" would otherwise give one empty name, which resolves to the directory itself and
    // would make the no-key row require signatures.
    for (const QString& name : keyFiles.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        settings.publisherKeyFiles << m_dir.filePath(name);
    const PublisherKeys keys = PublisherKeys::fromSettings(settings);
    QCOMPARE(keys.isRequired(), !keyFiles.isEmpty());

    // An empty column leaves this unset, which is what separates Missing from Invalid. Text that
    // names no key, such as "%%%", is passed on as the signature itself.
    std::optional<QString> answer;
    if (signature == QLatin1String("publisher"))
        answer = m_publisher.sign(signedBytes);
    else if (signature == QLatin1String("other"))
        answer = m_other.sign(signedBytes);
    else if (signature == QLatin1String("rotated"))
        answer = m_rotated.sign(signedBytes);
    else if (!signature.isEmpty())
        answer = signature;

    const QString path = m_dir.filePath(QStringLiteral("served.bin"));
    QVERIFY(writeFile(path, served));
    // waitFor spins the event loop until the background check has finished, so the result is
    // complete below.
    const FileCheck check = QCoro::waitFor(FileSignature::checkFileInBackground(path, keys, answer));
    QVERIFY(check.readable);
    QCOMPARE(check.size, served.size());
    QCOMPARE(check.signature, expected);
    QCOMPARE(check.signatureAccepted(),
             expected == SignatureVerdict::Valid || expected == SignatureVerdict::NotRequired);
}

void TestFileSignature::brokenKeySettingStillRequiresSignatures() {
    const QString garbage = m_dir.filePath(QStringLiteral("garbage.pub"));
    QVERIFY(writeFile(garbage, "not a key\n"));
    const QString path = m_dir.filePath(QStringLiteral("any.bin"));
    QVERIFY(writeFile(path, "payload"));
    const QString signature = m_publisher.sign("payload");
    // Covers a file that exists but does not parse, and one that was never written.
    for (const QString& file : {garbage, m_dir.filePath(QStringLiteral("missing.pub"))}) {
        ApiSettings settings;
        settings.publisherKeyFiles = {file};
        const PublisherKeys keys = PublisherKeys::fromSettings(settings);
        // The requirement follows from naming a file, not from loading a key. With no usable key
        // even the publisher's genuine signature is Invalid; treating this as NotRequired would
        // let a mistyped path switch the check off.
        QVERIFY(keys.isRequired());
        QVERIFY(keys.keys().isEmpty());
        QCOMPARE(FileSignature::checkFile(path, keys, signature).signature, SignatureVerdict::Invalid);
    }
    // A good file beside a broken one still counts.
    ApiSettings settings;
    settings.publisherKeyFiles = {garbage, m_publisherPub};
    QCOMPARE(FileSignature::checkFile(path, PublisherKeys::fromSettings(settings), signature).signature,
             SignatureVerdict::Valid);
}

void TestFileSignature::streamedInChunksEqualsWholeFile() {
    // The installer is verified chunk by chunk as it arrives; the publisher signs the whole file.
    const QByteArray content = QByteArray(3 * 1024 * 1024 + 17, 'q');
    const QString path = m_dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, content));
    const QString signature = m_publisher.signFile(path);
    // Compares the signature text itself, so signing must be deterministic and both routes must
    // cover the same bytes.
    QCOMPARE(signature, m_publisher.sign(content));
    SignatureStream stream;
    // The 3145745 bytes make 768 full chunks and a last one of 2321, because mid() stops at the
    // end of the data.
    for (qsizetype at = 0; at < content.size(); at += 4093)
        stream.update(content.mid(at, 4093));
    const PublisherKeys keys(
        QList<PublisherKeys::Key>{*PublisherKeys::parseKey(m_publisher.publicKeyBase64())});
    QCOMPARE(stream.verdict(keys, signature), SignatureVerdict::Valid);
    // Asking again must give the same answer, so verdict() may not use up the state gathered by
    // update().
    QCOMPARE(stream.verdict(keys, signature), SignatureVerdict::Valid);
}

QTEST_GUILESS_MAIN(TestFileSignature)
#include "tst_filesignature.moc"
