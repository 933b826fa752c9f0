/*
 * Drives the proxy section of a real settings dialog with simulated clicks and keys, then checks
 * the outcome in the on-screen fields, in the process-wide ProxyPolicy and in the stored
 * Preferences. Each test runs between init(), which resets preferences and policy and shows a
 * fresh window, and cleanup(), which undoes this because policy and theme are singletons that
 * outlive a test. A test calls open() to get the section and works on it from there. The last test
 * also checks the layout in both themes and saves screenshots.
 */
#include "LayoutChecks.h"

#include "net/ProxyPolicy.h"
#include "platform/Preferences.h"
#include "ui/dialogs/ProxySettingsSection.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/Theme.h"

#include <QAccessible>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

// The proxy section of the settings dialog, driven like a user would, over the policy the client's
// network managers follow.
class TestProxySettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<Preferences> m_preferences;
    std::unique_ptr<QWidget> m_window;
    // The dialog is a child of m_window, so the window frees it at the latest; QPointer turns null
    // when that happens, which lets cleanup() test it.
    QPointer<SettingsDialog> m_dialog;

    // The returned section belongs to the dialog, so a pointer from an earlier call must not be
    // used once another dialog is opened. The result is null if the dialog holds no such section.
    ProxySettingsSection* open() {
        m_dialog = new SettingsDialog(m_window.get(), nullptr, {});
        m_dialog->open();
        return m_dialog->findChild<ProxySettingsSection*>();
    }

    // Replaces the content through key events, so the field reacts as it does to a user. With an
    // empty text only the Delete key is sent, which leaves the field empty.
    static void type(AppTextField* field, const QString& text) {
        field->lineEdit()->selectAll();
        field->lineEdit()->setFocus();
        QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(field->lineEdit(), text);
    }

private slots:
    void initTestCase() { Theme::instance().install(); }

    void init() {
        m_preferences = std::make_shared<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        // The same file path serves each test function and data row, so entries left by the
        // previous one have to go before the policy sees them.
        m_preferences->clear();
        ProxyPolicy::instance().attachPreferences(m_preferences);
        ProxyPolicy::instance().setSettings(ProxySettings{});
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 750);
        // isVisible() is true only if the ancestors are shown too, so the save button checks
        // depend on this.
        m_window->show();
    }

    void cleanup() {
        if (m_dialog)
            m_dialog->done(0);
        m_window.reset();
        // Detached before the reset below, so that the defaults are set with no preferences
        // attached.
        ProxyPolicy::instance().attachPreferences(nullptr);
        ProxyPolicy::instance().setSettings(ProxySettings{});
        Theme::instance().setDark(false);
    }

    // What the user typed is refused with the reason under the field, and nothing changes.
    void invalidManualProxyIsRefused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("hostError");
        QTest::addColumn<QString>("portError");
        // Both errors are expected from one save: a bad host must not hide the message for the
        // port.
        QTest::newRow("empty") << ""
                               << ""
                               << "请输入代理服务器地址"
                               << "请输入端口";
        QTest::newRow("scheme and port in the host") << "http://proxy.example.com:8080"
                                                     << "8080"
                                                     << "地址格式不正确，请只填主机名或 IP"
                                                     << "";
        QTest::newRow("blank inside the host") << "proxy example"
                                               << "3128"
                                               << "地址格式不正确，请只填主机名或 IP"
                                               << "";
        // 70000 does not fit in 16 bits: cut down to them it would become 4464, a valid port, so
        // the range has to be checked on the wider number.
        QTest::newRow("port out of range") << "proxy.example.com"
                                           << "70000"
                                           << ""
                                           << "端口须在 1–65535 之间";
        // The lower bound, with a numeric address that must pass as a host.
        QTest::newRow("port zero") << "10.0.0.1"
                                   << "0"
                                   << ""
                                   << "端口须在 1–65535 之间";
    }
    void invalidManualProxyIsRefused() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, hostError);
        QFETCH(QString, portError);
        ProxySettingsSection* section = open();
        QVERIFY(section);
        QVERIFY(section->modeButton(ProxySettings::Mode::System)->isChecked());
        QVERIFY(!section->saveButton()->isVisible());
        QTest::mouseClick(section->modeButton(ProxySettings::Mode::Manual), Qt::LeftButton);
        QVERIFY(section->saveButton()->isVisible());
        type(section->hostField(), host);
        type(section->portField(), port);
        QTest::mouseClick(section->saveButton(), Qt::LeftButton);
        QCOMPARE(section->hostField()->errorText(), hostError);
        QCOMPARE(section->portField()->errorText(), portError);
        QCOMPARE(ProxyPolicy::instance().settings(), ProxySettings{});
        // Looks for the key itself, since loading would not tell stored defaults from nothing
        // stored.
        QVERIFY(!m_preferences->contains(ProxySettings::kModePreference));
    }

    // A valid manual proxy applies on save (Enter in a field saves too) and is kept; "不使用代理" applies at
    // once and keeps the manual proxy for later; a reopened dialog shows what applies.
    void choicesApplyAndAreKept() {
        ProxySettingsSection* section = open();
        QTest::mouseClick(section->modeButton(ProxySettings::Mode::Manual), Qt::LeftButton);
        section->typeField()->setSelectedValue(
            QVariant::fromValue(static_cast<int>(ProxySettings::Type::Socks5)));
        type(section->hostField(), QStringLiteral("proxy.example.com"));
        type(section->portField(), QStringLiteral("1080"));
        // Saves by Return in the port field; the save button is not clicked here.
        QTest::keyClick(section->portField()->lineEdit(), Qt::Key_Return);
        ProxySettings expected;
        expected.mode = ProxySettings::Mode::Manual;
        expected.type = ProxySettings::Type::Socks5;
        expected.host = QStringLiteral("proxy.example.com");
        expected.port = 1080;
        QCOMPARE(ProxyPolicy::instance().settings(), expected);
        // Read back from the preferences, apart from the policy's copy in memory.
        QCOMPARE(ProxySettings::load(*m_preferences), expected);

        QTest::mouseClick(section->modeButton(ProxySettings::Mode::None), Qt::LeftButton);
        QVERIFY(!section->saveButton()->isVisible());
        // Only the mode changes in the expected value, so the comparisons fail if the switch drops
        // type, host or port.
        expected.mode = ProxySettings::Mode::None;
        QCOMPARE(ProxyPolicy::instance().settings(), expected);
        QCOMPARE(ProxySettings::load(*m_preferences), expected);

        m_dialog->done(0);
        section = open();
        QVERIFY(section->modeButton(ProxySettings::Mode::None)->isChecked());
        // The stored mode is None, so Manual is chosen again before the kept values are compared.
        QTest::mouseClick(section->modeButton(ProxySettings::Mode::Manual), Qt::LeftButton);
        QCOMPARE(section->hostField()->text(), QStringLiteral("proxy.example.com"));
        QCOMPARE(section->portField()->text(), QStringLiteral("1080"));
        QCOMPARE(section->typeField()->displayText(), QStringLiteral("SOCKS5"));
    }

    // Every control is named, no text is cut, in both themes; the pictures are kept for a look.
    void dialogFitsAndIsNamed() {
        ProxySettingsSection* section = open();
        QTest::mouseClick(section->modeButton(ProxySettings::Mode::Manual), Qt::LeftButton);
        section->hostField()->setText(QStringLiteral("proxy.example.com"));
        // An out-of-range port brings up the error text, so the layout is checked with that extra
        // line in place.
        section->portField()->setText(QStringLiteral("70000"));
        QTest::mouseClick(section->saveButton(), Qt::LeftButton);
        QVERIFY(!section->portField()->errorText().isEmpty());
        for (QWidget* control : QList<QWidget*>{section->modeButton(ProxySettings::Mode::None),
                                                section->modeButton(ProxySettings::Mode::System),
                                                section->modeButton(ProxySettings::Mode::Manual),
                                                section->typeField(), section->hostField()->lineEdit(),
                                                section->portField()->lineEdit(), section->saveButton()})
            QVERIFY2(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                     control->metaObject()->className());

        const QString dir = qEnvironmentVariableIsSet("TARNWICK_SCREENSHOT_DIR")
                                ? qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR")
                                : QDir::currentPath();
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            Theme::instance().setDark(dark);
            // The theme change may put up a temporary transition widget; waiting until it is gone
            // keeps it out of the checks and pictures.
            QTRY_VERIFY(!m_window->findChild<QWidget*>(QLatin1String(Theme::kTransitionName)));
            const QStringList clipped = test::clippedTexts(m_dialog);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
            QVERIFY(section->geometry().bottom() <= m_dialog->card()->contentsRect().bottom());
            for (const qreal scale : {1.0, 1.5}) {
                QPixmap picture(m_window->size() * scale);
                // The pixmap is enlarged and given the same ratio, so the window is painted at its
                // logical size with more detail: 800x750 at 1.5 gives 1200x1125 pixels.
                picture.setDevicePixelRatio(scale);
                m_window->render(&picture);
                const QString name = QStringLiteral("settings-proxy-%1@%2x.png")
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(scale);
                QVERIFY(picture.save(QDir(dir).filePath(name)));
            }
        }
    }
};

QTEST_MAIN(TestProxySettings)
#include "tst_proxy_settings.moc"
