#include "ui/kit/ActionButton.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/PasswordStrengthCalculator.h"

#include <QLabel>
#include <QLineEdit>
#include <QSvgRenderer>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

class TestUiKit : public QObject {
    Q_OBJECT
private slots:
    void everyListedIconIsAValidSvg_data();
    void everyListedIconIsAValidSvg();
    void unknownIconFails();
    void coloursAreWrittenWithoutAlpha();
    void dropDownShowsPlaceholderUnlessSelectionMatches();
    void dropDownChoosingCallsBackAndCloses();
    void secondToastReplacesFirst();
    void toastsDisappearByThemselves();
    void passwordStrength_data();
    void passwordStrength();
    void actionButtonWithoutHandlerIsDisabled();
    void rememberedPasswordIsNotRevealedUntilEdited();
};

void TestUiKit::everyListedIconIsAValidSvg_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<QString>("paint");
    const QString stroke = QStringLiteral("stroke=\"#FF8F00\"");
    const QString current = QStringLiteral("stroke=\"currentColor\"");
    const QString fill = QStringLiteral("fill=\"currentColor\"");
    QTest::newRow("package fixed 28") << "package" << 28 << stroke;
    QTest::newRow("creditCard") << "creditCard" << 32 << stroke;
    QTest::newRow("gamepad2") << "gamepad2" << 32 << stroke;
    QTest::newRow("clock") << "clock" << 32 << stroke;
    QTest::newRow("crown") << "crown" << 32 << stroke;
    QTest::newRow("settings") << "settings" << 32 << stroke;
    QTest::newRow("layers fixed 20") << "layers" << 20 << stroke;
    QTest::newRow("zap fixed 20") << "zap" << 20 << stroke;
    QTest::newRow("target fixed 96") << "target" << 96 << stroke;
    for (const char* name :
         {"search", "filter", "arrowUpDown", "user", "upload", "download", "star", "share2", "chevronRight",
          "plus", "info", "trash2", "dollarSign", "alertTriangle"})
        QTest::newRow(name) << name << 32 << current;
    QTest::newRow("starFilled") << "starFilled" << 32 << fill;
    QTest::newRow("play") << "play" << 32 << fill;
}

void TestUiKit::everyListedIconIsAValidSvg() {
    QFETCH(QString, name);
    QFETCH(int, expectedSize);
    QFETCH(QString, paint);
    const Result<QString> svg = LucideIcons::icon(name, QColor(0xFF, 0x8F, 0x00), 32);
    QVERIFY(svg.isSuccess());
    QVERIFY2(svg.value().contains(paint), qPrintable(svg.value()));
    QVERIFY(svg.value().contains(QStringLiteral("viewBox=\"0 0 24 24\"")));
    QVERIFY(svg.value().contains(QStringLiteral("width=\"%1\" height=\"%1\"").arg(expectedSize)));
    QSvgRenderer renderer(svg.value().toUtf8());
    QVERIFY(renderer.isValid());
    const QImage image = LucideIcons::render(svg.value(), 24, Qt::black, 1.0).toImage();
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(painted, "the icon draws nothing");
}

void TestUiKit::unknownIconFails() {
    const Result<QString> svg = LucideIcons::icon(QStringLiteral("rocket"), Qt::red);
    QVERIFY(svg.isFailure());
    QCOMPARE(svg.failure()->message(), QStringLiteral("Unknown icon: rocket"));
}

void TestUiKit::coloursAreWrittenWithoutAlpha() {
    QColor translucent(0xab, 0xcd, 0xef);
    translucent.setAlphaF(0.3);
    QCOMPARE(LucideIcons::colorText(translucent), QStringLiteral("#ABCDEF"));
    QVERIFY(LucideIcons::clock(translucent).contains(QStringLiteral("stroke=\"#ABCDEF\"")));
}

void TestUiKit::dropDownShowsPlaceholderUnlessSelectionMatches() {
    AppDropDown dropDown;
    dropDown.setPlaceholder(QStringLiteral("请选择"));
    dropDown.setItems({{1, QStringLiteral("一个月")}, {3, QStringLiteral("三个月")}});
    QCOMPARE(dropDown.displayText(), QStringLiteral("请选择"));
    dropDown.setSelectedValue(QVariant(3));
    QCOMPARE(dropDown.displayText(), QStringLiteral("三个月"));
    dropDown.setSelectedValue(QVariant(12));
    QCOMPARE(dropDown.displayText(), QStringLiteral("请选择"));
}

void TestUiKit::dropDownChoosingCallsBackAndCloses() {
    QWidget host;
    host.resize(400, 400);
    auto* dropDown = new AppDropDown(&host);
    dropDown->setGeometry(20, 20, 200, 40);
    dropDown->setItems(
        {{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}});
    QVariant chosen;
    dropDown->setOnChanged([&chosen](const QVariant& value) { chosen = value; });
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(dropDown, Qt::LeftButton);
    QVERIFY(dropDown->isOpen());
    QCOMPARE(dropDown->popup()->width(), dropDown->width());
    QPushButton* second = nullptr;
    for (QPushButton* button : dropDown->popup()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("乙"))
            second = button;
    QVERIFY(second);
    second->click();
    QCOMPARE(chosen, QVariant(QStringLiteral("b")));
    QVERIFY(!dropDown->isOpen());
}

void TestUiKit::secondToastReplacesFirst() {
    QWidget host;
    host.resize(600, 400);
    host.show();
    ToastHelper::setHost(&host);
    ToastHelper::showError(QStringLiteral("第一条"));
    QPointer<QLabel> first = ToastHelper::current();
    QVERIFY(first);
    QCOMPARE(ToastHelper::currentColor(), QColor(0xEF, 0x44, 0x44));
    ToastHelper::showSuccess(QStringLiteral("第二条"));
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("第二条"));
    QCOMPARE(ToastHelper::currentColor(), QColor(0x00, 0xB8, 0x72));
    QVERIFY(!first || !first->isVisible());
    QCOMPARE(host.findChildren<QLabel*>(QStringLiteral("Toast"), Qt::FindDirectChildrenOnly).size() -
                 (first ? 1 : 0),
             1);
    const QLabel* toast = ToastHelper::current();
    QCOMPARE(toast->x(), 16);
    QCOMPARE(toast->geometry().bottom(), host.height() - 16 - 1);
    ToastHelper::dismiss();
    ToastHelper::setHost(nullptr);
}

void TestUiKit::toastsDisappearByThemselves() {
    QWidget host;
    host.resize(600, 400);
    ToastHelper::setHost(&host);
    ToastHelper::setTimeScale(0.01);
    ToastHelper::showWarning(QStringLiteral("稍后消失"));
    QCOMPARE(ToastHelper::currentColor(), QColor(0xF5, 0x9E, 0x0B));
    QTRY_VERIFY(ToastHelper::current() == nullptr);
    ToastHelper::setTimeScale(1.0);
    ToastHelper::setHost(nullptr);
}

void TestUiKit::passwordStrength_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("five digits") << "12345" << 1 << "弱";
    QTest::newRow("six letters and digits") << "abc123" << 2 << "中";
    QTest::newRow("ten letters") << "abcdefghij" << 2 << "中";
    QTest::newRow("ten mixed with punctuation") << "abcd1234!x" << 3 << "强";
    QTest::newRow("non-ascii letters count as other") << "密码密码密码" << 1 << "弱";
}

void TestUiKit::passwordStrength() {
    QFETCH(QString, password);
    QFETCH(int, level);
    QFETCH(QString, label);
    const PasswordStrength strength = PasswordStrengthCalculator::calculate(password);
    QCOMPARE(strength.level, level);
    QCOMPARE(strength.label, label);
}

void TestUiKit::actionButtonWithoutHandlerIsDisabled() {
    int pressed = 0;
    ActionButton enabled(LucideIcons::play(16), QStringLiteral("启动"), Qt::transparent,
                         [&pressed] { ++pressed; });
    QVERIFY(enabled.isEnabled());
    QCOMPARE(enabled.foregroundColor(), QColor(0xFF, 0x8F, 0x00));
    QCOMPARE(enabled.height(), 36);
    enabled.click();
    QCOMPARE(pressed, 1);
    ActionButton disabled(LucideIcons::play(16), QStringLiteral("启动"), QColor(0xFF, 0x8F, 0x00), {});
    QVERIFY(!disabled.isEnabled());
    QCOMPARE(disabled.accessibleName(), QStringLiteral("启动"));
}

void TestUiKit::rememberedPasswordIsNotRevealedUntilEdited() {
    AppTextField field;
    field.setObscure(true);
    field.setToggleEnabled(true);
    field.setStoredText(QStringLiteral("xingsuo123"));
    field.toggleButton()->click();
    QVERIFY(!field.isTextVisible());
    QVERIFY(!field.toggleButton()->isEnabled());
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    field.toggleButton()->click();
    QVERIFY(field.isTextVisible());
    QVERIFY(!field.toggleButton()->accessibleName().isEmpty());
}

QTEST_MAIN(TestUiKit)
#include "tst_uikit.moc"
