/*
 * Checks that the device identifier is a lower-case version 4 UUID, is created once per
 * preferences store, and is replaced when the stored value is empty or gone. Tests that need a
 * store keep it in a temporary directory of their own, so no state passes from one to the next.
 */
#include "platform/DeviceUtils.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestDeviceUtils : public QObject {
    Q_OBJECT
private slots:
    void generatedIdsAreVersion4Uuids() {
        // The literal 4 is the UUID version and [89ab] its variant:
        // 1b4e28ba-2fa1-41d2-883f-0016d3cca427 matches. The pattern is anchored, so surrounding
        // braces fail, as do capitals.
        static const QRegularExpression form(QRegularExpression::anchoredPattern(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceUtils::generateDeviceId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }

    void idIsStoredOnceAndSurvivesRestarts() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        QString first;
        {
            Preferences prefs(file);
            DeviceUtils device(prefs);
            first = device.deviceId();
            QCOMPARE(device.deviceId(), first);
            QCOMPARE(prefs.getString(DeviceUtils::kDeviceIdKey), first);
            const auto info = device.deviceInfo();
            QCOMPARE(info.value(QStringLiteral("device_id")), first);
            QCOMPARE(info.value(QStringLiteral("device_name")), QStringLiteral("Windows电脑"));
            QCOMPARE(info.value(QStringLiteral("device_type")), QStringLiteral("pc"));
        }
        // The first Preferences is destroyed by now, so the id has to come through the store.
        Preferences reopened(file);
        QCOMPARE(DeviceUtils(reopened).deviceId(), first);
    }

    void emptyOrClearedStoreGetsANewId() {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        // A key present with an empty value must count as no id; clear() below covers the absent
        // key.
        prefs.setString(DeviceUtils::kDeviceIdKey, QString());
        const QString id = DeviceUtils(prefs).deviceId();
        QVERIFY(!id.isEmpty());
        prefs.clear();
        const QString next = DeviceUtils(prefs).deviceId();
        QVERIFY(!next.isEmpty());
        QVERIFY(next != id);
    }
};

QTEST_GUILESS_MAIN(TestDeviceUtils)
#include "tst_deviceutils.moc"
