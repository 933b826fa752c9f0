/*
 * Tests the shared widgets, dialogs, theme and toasts on their own, without a server or a launched
 * client. A typical test builds a small host widget, acts on it by mouse, keyboard or
 * accessibility interface, and then reads properties, geometry or grabbed pixels. Theme,
 * ToastHelper and PulsingIcon keep state for the whole process, so tests that switch the theme or
 * a time scale set it back before they end. The test for Chinese texts comes last; it installs a
 * locale for the whole application and does not undo it.
 */
#include "PaintCounter.h"
#include "ui/dialogs/CloseConfirmDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/VersionDialog.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/LucideIcons.h"
#include "ui/kit/PulsingIcon.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ToastHelper.h"
#include "ui/pages/AuthPageFrame.h"
#include "ui/pages/PasswordStrengthCalculator.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/BreadcrumbNav.h"
#include "ui/shell/ChineseLocale.h"
#include "ui/shell/Sidebar.h"
#include "ui/shell/TopBar.h"

#include "platform/Preferences.h"
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tarnwick;

class TestUiKit : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first and then runs the test of the same name once for
    // each row it added.
    void everyListedIconIsAValidSvg_data();
    void everyListedIconIsAValidSvg();
    void unknownIconFails();
    void coloursAreWrittenWithoutAlpha();
    void dropDownShowsPlaceholderUnlessSelectionMatches();
    void dropDownChoosingCallsBackAndCloses();
    void dropDownRecordsWhatTheUserChose_data();
    void dropDownRecordsWhatTheUserChose();
    void dropDownFieldShowsItsEdgeOnACard_data();
    void dropDownFieldShowsItsEdgeOnACard();
    void secondToastReplacesFirst();
    void toastsDisappearByThemselves();
    void passwordStrength_data();
    void passwordStrength();
    void actionButtonWithoutHandlerIsDisabled();
    void rememberedPasswordIsNotRevealedUntilEdited();
    void everyWidgetFollowsTheThemeAtRuntime();
    void aThemeChangeFadesOverTwoHundredMilliseconds();
    void overlayDialogsAreNamedDialogs();
    void keyboardStaysInADialogWithAVisibleRingAndEscCloses();
    void dropDownIsAComboBoxThatOpensByItsAction();
    void menusHaveTheClientsLook();
    void dialogButtonsShareOneHeight();
    void sidebarTilesAreCentredAndMembershipShowsTheCrown();
    void pulsingIconRestsWhileHidden();
    void pulsingIconWakesOnlyWhenItsSizeChanges();
    void pulsingIconComesToRest();
    void spinnerTurnsOnlyWhileShown();
    void qtTextsAreChinese();
};

// Each row says which size and which paint the SVG must carry. Some icons must contain the
// requested colour itself; the others are written with currentColor, as a stroke or, for
// starFilled and play, as a fill.
void TestUiKit::everyListedIconIsAValidSvg_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<QString>("paint");
    // The same colour that the test passes to icon(); change both together.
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
    // Every row asks for size 32. Icons with a fixed size ignore that: package must still say 28,
    // layers 20 and target 96.
    const Result<QString> svg = LucideIcons::icon(name, QColor(0xFF, 0x8F, 0x00), 32);
    QVERIFY(svg.isSuccess());
    QVERIFY2(svg.value().contains(paint), qPrintable(svg.value()));
    QVERIFY(svg.value().contains(QStringLiteral("viewBox=\"0 0 24 24\"")));
    QVERIFY(svg.value().contains(QStringLiteral("width=\"%1\" height=\"%1\"").arg(expectedSize)));
    // Parsing the text finds broken markup that the searches above would let through.
    QSvgRenderer renderer(svg.value().toUtf8());
    QVERIFY(renderer.isValid());
    // A valid SVG can still draw nothing, so it is rendered at 24 pixels and searched for one
    // pixel that is not fully transparent. Both loops stop at the first hit.
    const QImage image = LucideIcons::render(svg.value(), 24, Qt::black, 1.0).toImage();
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(painted, "the icon draws nothing");
}

// An unknown name gives a failed Result that repeats the name, so a typing mistake can be found
// from the message.
void TestUiKit::unknownIconFails() {
    const Result<QString> svg = LucideIcons::icon(QStringLiteral("rocket"), Qt::red);
    QVERIFY(svg.isFailure());
    QCOMPARE(svg.failure()->message(), QStringLiteral("Unknown icon: rocket"));
}

void TestUiKit::coloursAreWrittenWithoutAlpha() {
    QColor translucent(0xab, 0xcd, 0xef);
    // The opacity of 0.3 must not show up anywhere: the text has six hex digits in upper case and
    // no alpha part.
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
    // No item has the value 12, so the placeholder comes back and the text of the earlier choice
    // does not linger.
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
    // The list is exactly as wide as the field it belongs to.
    QCOMPARE(dropDown->popup()->width(), dropDown->width());
    QPushButton* second = nullptr;
    for (QPushButton* button : dropDown->popup()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("乙"))
            second = button;
    QVERIFY(second);
    QTest::mouseClick(second, Qt::LeftButton);
    // Read directly after the click, so both the callback and the closing must happen within it.
    QCOMPARE(chosen, QVariant(QStringLiteral("b")));
    QVERIFY(!dropDown->isOpen());
}

// Three ways to make the same choice; the checks after the branches are shared, so all of them
// must leave the same result.
void TestUiKit::dropDownRecordsWhatTheUserChose_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("pointer on the field and the item") << "pointer";
    QTest::newRow("Space, Down, Enter") << "keys";
    QTest::newRow("the item's accessible press") << "accessible";
}

void TestUiKit::dropDownRecordsWhatTheUserChose() {
    QFETCH(QString, way);
    QWidget host;
    host.resize(400, 400);
    auto* dropDown = new AppDropDown(&host);
    dropDown->setGeometry(20, 20, 200, 40);
    dropDown->setPlaceholder(QStringLiteral("请选择问题类型"));
    dropDown->setItems({{1, QStringLiteral("启动失败")}, {2, QStringLiteral("运行异常")}});
    // An owner that only listens, as the feedback page does: the field itself keeps the choice.
    QList<QVariant> heard;
    dropDown->setOnChanged([&heard](const QVariant& value) { heard << value; });
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Searches the popup anew on each call and returns null if no button has that caption, so it
    // is meant to be used while the list is open.
    const auto item = [dropDown](const QString& label) -> QPushButton* {
        for (QPushButton* button : dropDown->popup()->findChildren<QPushButton*>())
            if (button->text() == label)
                return button;
        return nullptr;
    };
    if (way == QLatin1String("pointer")) {
        QTest::mouseClick(dropDown, Qt::LeftButton);
        QVERIFY(dropDown->isOpen());
        QTest::mouseClick(item(QStringLiteral("运行异常")), Qt::LeftButton);
    } else if (way == QLatin1String("keys")) {
        dropDown->setFocus();
        QTest::keyClick(dropDown, Qt::Key_Space);
        QVERIFY(dropDown->isOpen());
        // Nothing has been chosen yet, so the focus starts on the first item and one Down reaches
        // the second.
        QCOMPARE(dropDown->popup()->focusWidget(), item(QStringLiteral("启动失败")));
        QTest::keyClick(dropDown->popup()->focusWidget(), Qt::Key_Down);
        QCOMPARE(dropDown->popup()->focusWidget(), item(QStringLiteral("运行异常")));
        QTest::keyClick(dropDown->popup()->focusWidget(), Qt::Key_Return);
    } else {
        // Opens the list and picks the item through the accessibility interface alone, as
        // assistive software would, without any mouse or key event.
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(dropDown);
        field->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(dropDown->isOpen());
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item(QStringLiteral("运行异常")));
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QTRY_VERIFY(!dropDown->isOpen());
    // Compared as a whole list, so a callback that fired twice for one choice would fail here.
    QCOMPARE(heard, QList<QVariant>{QVariant(2)});
    QCOMPARE(dropDown->selectedValue(), std::optional<QVariant>(QVariant(2)));
    QCOMPARE(dropDown->displayText(), QStringLiteral("运行异常"));
    // Opened again, the list starts on the chosen item.
    dropDown->open();
    QCOMPARE(dropDown->popup()->focusWidget(), item(QStringLiteral("运行异常")));
    // Escape closes the list and leaves the earlier choice in place.
    QTest::keyClick(dropDown->popup()->focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!dropDown->isOpen());
    QCOMPARE(dropDown->displayText(), QStringLiteral("运行异常"));
}

void TestUiKit::dropDownFieldShowsItsEdgeOnACard_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Grabs a field on a card and measures how far the colours of its edge and its filling lie from
// the card's own colour, in each theme.
void TestUiKit::dropDownFieldShowsItsEdgeOnACard() {
    QFETCH(bool, dark);
    Theme::instance().install();
    Theme::instance().setDark(dark);
    QWidget card;
    card.setObjectName(QStringLiteral("FormCard"));
    card.setAttribute(Qt::WA_StyledBackground);
    const QColor surface = Theme::instance().colors().surface;
    // The selector names the card, so the rule does not pass its background on to the field
    // inside.
    card.setStyleSheet(QStringLiteral("#FormCard { background: %1; }").arg(surface.name()));
    card.resize(300, 80);
    auto* dropDown = new AppDropDown(&card);
    // Owners name their fields; the look must not depend on the name.
    dropDown->setObjectName(QStringLiteral("FeedbackIssueType"));
    dropDown->setGeometry(20, 20, 240, 40);
    dropDown->setPlaceholder(QStringLiteral("请选择问题类型"));
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QImage picture = card.grab().toImage();
    // Adds up the differences of the three channels: white against #F0F0F0 gives 15 + 15 + 15 =
    // 45, which would be enough for the edge.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The field starts at x 20 and y 20 and is 40 high, so this is its left-most column at half
    // height. The second sample, at x 200, lies well inside the field, which ends at x 259.
    const QColor edge = picture.pixelColor(20, 40);
    const QColor inside = picture.pixelColor(200, 40);
    // The edge must stand out clearly with 40; for the filling a faint difference of 6 is enough.
    QVERIFY2(distance(edge, surface) >= 40, qPrintable(edge.name() + QLatin1Char(' ') + surface.name()));
    QVERIFY2(distance(inside, surface) >= 6, qPrintable(inside.name() + QLatin1Char(' ') + surface.name()));
    Theme::instance().setDark(false);
}

void TestUiKit::secondToastReplacesFirst() {
    QWidget host;
    host.resize(600, 400);
    host.show();
    ToastHelper::setHost(&host);
    ToastHelper::showError(QStringLiteral("第一条"));
    // A QPointer, because the replaced toast may be deleted at once or a little later; the checks
    // below accept both.
    QPointer<QLabel> first = ToastHelper::current();
    QVERIFY(first);
    QCOMPARE(ToastHelper::currentColor(), QColor(0xEF, 0x44, 0x44));
    ToastHelper::showSuccess(QStringLiteral("第二条"));
    QCOMPARE(ToastHelper::currentText(), QStringLiteral("第二条"));
    QCOMPARE(ToastHelper::currentColor(), QColor(0x00, 0xB8, 0x72));
    QVERIFY(!first || !first->isVisible());
    // Takes away the old toast if it still exists: 2 - 1 while it waits for deletion, 1 - 0 once
    // it is gone. Either way exactly one new toast must remain.
    QCOMPARE(host.findChildren<QLabel*>(QStringLiteral("Toast"), Qt::FindDirectChildrenOnly).size() -
                 (first ? 1 : 0),
             1);
    const QLabel* toast = ToastHelper::current();
    QCOMPARE(toast->x(), 16);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a host 400 high,
    // a margin of 16 puts it at 383.
    QCOMPARE(toast->geometry().bottom(), host.height() - 16 - 1);
    ToastHelper::dismiss();
    // The host is a local widget, so the helper has to let go of it before this function returns.
    ToastHelper::setHost(nullptr);
}

void TestUiKit::toastsDisappearByThemselves() {
    QWidget host;
    host.resize(600, 400);
    ToastHelper::setHost(&host);
    // Shortens the toast's times to a hundredth, so the test does not have to sit through the real
    // display time.
    ToastHelper::setTimeScale(0.01);
    ToastHelper::showWarning(QStringLiteral("稍后消失"));
    QCOMPARE(ToastHelper::currentColor(), QColor(0xF5, 0x9E, 0x0B));
    QTRY_VERIFY(ToastHelper::current() == nullptr);
    ToastHelper::setTimeScale(1.0);
    ToastHelper::setHost(nullptr);
}

// Level 0 with an empty label is kept for an empty password. Ten letters alone reach the same
// level as six letters mixed with digits, and six Chinese characters stay at level 1.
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
    // With a transparent background the button takes orange as its foreground colour.
    ActionButton enabled(LucideIcons::play(16), QStringLiteral("启动"), Qt::transparent,
                         [&pressed] { ++pressed; });
    QVERIFY(enabled.isEnabled());
    QCOMPARE(enabled.foregroundColor(), QColor(0xFF, 0x8F, 0x00));
    QCOMPARE(enabled.height(), 36);
    enabled.click();
    QCOMPARE(pressed, 1);
    // An empty handler is what disables the button; it still keeps its caption as its accessible
    // name.
    ActionButton disabled(LucideIcons::play(16), QStringLiteral("启动"), QColor(0xFF, 0x8F, 0x00), {});
    QVERIFY(!disabled.isEnabled());
    QCOMPARE(disabled.accessibleName(), QStringLiteral("启动"));
}

// A stored password may be used but not read. The first edit of any kind drops the whole stored
// value, and only then does the eye button work again.
void TestUiKit::rememberedPasswordIsNotRevealedUntilEdited() {
    AppTextField field;
    field.setObscure(true);
    field.setToggleEnabled(true);
    field.setStoredText(QStringLiteral("xingsuo123"));
    // The click must have no effect, since the button is disabled while the stored value is in the
    // field.
    QTest::mouseClick(field.toggleButton(), Qt::LeftButton);
    QVERIFY(!field.isTextVisible());
    QVERIFY(!field.toggleButton()->isEnabled());
    // Typing one character and deleting it again must not unlock the remembered value.
    QTest::keyClick(field.lineEdit(), Qt::Key_A);
    // The typed character replaces the stored value and is not added to its end.
    QCOMPARE(field.text(), QStringLiteral("a"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(field.text(), QString());
    QTest::mouseClick(field.toggleButton(), Qt::LeftButton);
    QVERIFY(field.isTextVisible());
    // The field is empty and may be shown now; nothing of the old value may turn up in it.
    QVERIFY(!field.lineEdit()->displayText().contains(QStringLiteral("xingsuo")));
    QVERIFY(!field.toggleButton()->accessibleName().isEmpty());

    // A deletion as the first edit leaves an empty field, not the stored value minus one character.
    field.setStoredText(QStringLiteral("xingsuo123"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(field.text(), QString());
    // So does a paste that does not come from the keyboard.
    field.setStoredText(QStringLiteral("xingsuo123"));
    // insert() does not count as a user edit for QLineEdit, so the signal is emitted by hand. The
    // field ends up empty, without the inserted character too.
    field.lineEdit()->insert(QStringLiteral("x"));
    emit field.lineEdit()->textEdited(field.lineEdit()->text());
    QCOMPARE(field.text(), QString());
}

namespace {
// Paints the widget, including its children, into an image and reads one pixel, with the point
// given in the widget's own coordinates.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}
} // namespace

// Builds the widgets once and takes the same objects from light to dark and back. Their colours
// must change in place, without anything being created again.
void TestUiKit::everyWidgetFollowsTheThemeAtRuntime() {
    Theme& theme = Theme::instance();
    theme.install();
    theme.setDark(false);
    QWidget host;
    host.resize(1000, 700);
    auto* column = new QVBoxLayout(&host);
    auto* breadcrumb = new BreadcrumbNav({QStringLiteral("辅助库"), QStringLiteral("所有辅助")});
    column->addWidget(breadcrumb);
    AppContext context;
    auto* bar = new TopBar(context);
    column->addWidget(bar);
    auto* frame = new AuthPageFrame(new QWidget);
    column->addWidget(frame, 1);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto* settings = new SettingsDialog(&host, nullptr, {});
    settings->open();
    ToastHelper::setHost(&host);
    ToastHelper::show(QStringLiteral("提示"));

    // These parts are found by object name, so renaming them in the widgets breaks this test.
    QWidget* divider = bar->findChild<QWidget*>(QStringLiteral("TopBarDivider"));
    QWidget* brand = frame->findChild<QWidget*>(QStringLiteral("BrandSection"));
    QPushButton* entry = nullptr;
    for (QPushButton* button : settings->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("用户协议"))
            entry = button;
    QVERIFY(divider && brand && entry && ToastHelper::current());
    // Takes one pixel from each widget, at points near an edge or away from the text, where the
    // plain background shows.
    const auto check = [&](const ThemeColors& colors, bool dark) {
        QCOMPARE(pixel(breadcrumb, QPoint(4, 4)).rgb(), colors.surface.rgb());
        QCOMPARE(pixel(divider, QPoint(0, 12)).rgb(), colors.border.rgb());
        QCOMPARE(pixel(entry, QPoint(6, entry->height() / 2)).rgb(), colors.fieldFill.rgb());
        // Only the brightness of the brand area is judged: below 100 of 255 in the dark theme, and
        // not below it in the light one.
        QCOMPARE(pixel(brand, QPoint(brand->width() / 2, 4)).lightness() < 100, dark);
        QCOMPARE(pixel(ToastHelper::current(), QPoint(ToastHelper::current()->width() / 2, 3)).rgb(),
                 colors.toast.rgb());
        QCOMPARE(ToastHelper::currentColor(), colors.toast);
    };
    check(Theme::light(), false);
    theme.setDark(true);
    check(Theme::dark(), true);
    theme.setDark(false);
    // The way back is checked as well, since a widget might pick up the new colours only once.
    check(Theme::light(), false);
    ToastHelper::dismiss();
}

void TestUiKit::aThemeChangeFadesOverTwoHundredMilliseconds() {
    Theme& theme = Theme::instance();
    theme.install();
    theme.setDark(false);
    QWidget window;
    window.resize(400, 300);
    // The window must be visible before the switch, so that there is something to fade from.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    theme.setDark(true);
    // A label holding a picture must lie over the window directly after the switch. It carries the
    // name that the screenshot tests wait for to disappear.
    auto* veil = window.findChild<QLabel*>(QLatin1String(Theme::kTransitionName));
    QVERIFY(veil);
    QVERIFY(!veil->pixmap().isNull());
    auto* fade = veil->findChild<QPropertyAnimation*>();
    QVERIFY(fade);
    QCOMPARE(fade->duration(), 200);
    QCOMPARE(fade->state(), QAbstractAnimation::Running);
    // The label has to remove itself; two seconds is ten times the length of the fade.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QLabel*>(QLatin1String(Theme::kTransitionName)), 2000);
    theme.setDark(false);
}

void TestUiKit::overlayDialogsAreNamedDialogs() {
    QWidget host;
    host.resize(900, 700);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTemporaryDir dir;
    // Kept in a temporary directory, so the test does not touch the user's own settings.
    Preferences preferences(dir.filePath(QStringLiteral("prefs.ini")));
    const QList<std::pair<OverlayDialog*, QString>> dialogs{
        {new SettingsDialog(&host, nullptr, {}), QStringLiteral("设置")},
        {new CloseConfirmDialog(&host, preferences), QStringLiteral("主界面关闭提示")},
        {new VersionDialog(&host, QStringLiteral("1.0.0 (1)"), {}), QStringLiteral("版本信息")},
    };
    for (const auto& [dialog, name] : dialogs) {
        dialog->open();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(dialog);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::Dialog);
        QCOMPARE(node->text(QAccessible::Name), name);
        // Reachable from the window through the tree.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&host);
        bool found = false;
        // Walks the direct accessible children of the host. A dialog missing there could not be
        // reached by a screen reader, even if its own role and name were right.
        for (int i = 0; i < window->childCount(); ++i)
            found = found || window->child(i)->object() == dialog;
        QVERIFY2(found, qPrintable(name));
        // Closed before the next one opens, so only one dialog is up at a time.
        dialog->done(0);
    }
}

// Moves the focus around inside an open dialog and checks after each key that it has not slipped
// to the page behind and that the focus ring surrounds the control that has it.
void TestUiKit::keyboardStaysInADialogWithAVisibleRingAndEscCloses() {
    Theme::instance().install();
    FocusRing& ring = FocusRing::install();
    QWidget host;
    host.resize(900, 700);
    auto* behind = new QPushButton(QStringLiteral("背后的按钮"), &host);
    host.show();
    // There is a focus widget only in an active window, and all keys below are sent to the focus
    // widget.
    QApplication::setActiveWindow(&host);
    QVERIFY(QTest::qWaitForWindowActive(&host));
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(QStringLiteral("prefs.ini")));
    auto* dialog = new CloseConfirmDialog(&host, preferences);
    QSignalSpy finished(dialog, &OverlayDialog::finished);
    dialog->open();
    for (int i = 0; i < 12; ++i) {
        // Every fourth key, at i = 3, 7 and 11, goes backwards, so nine steps forward and three
        // back are tried.
        QTest::keyClick(QApplication::focusWidget(), i % 4 == 3 ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY2(focused && dialog->isAncestorOf(focused),
                 qPrintable(focused ? focused->objectName() : "none"));
        QVERIFY(focused != behind);
        // The ring is shown around the control the keyboard went to.
        QCOMPARE(ring.target(), focused);
        QVERIFY(ring.ring() && ring.ring()->isVisible());
        // Mapped to the host, so that it can be compared with the ring's geometry; the ring has to
        // enclose the whole control.
        const QRect control(focused->mapTo(&host, QPoint(0, 0)), focused->size());
        QVERIFY(ring.ring()->geometry().contains(control));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Exactly one signal: closing by Escape must not report its end twice.
    QCOMPARE(finished.count(), 1);
    // Back on the page, Tab shows the ring again and a click hides it.
    behind->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ring.ring()->isVisible());
    QTest::mouseClick(behind, Qt::LeftButton);
    QVERIFY(!ring.ring()->isVisible());
}

// The field is a widget of the client's own, so its role, name and press action have to be
// provided for screen readers, which would otherwise not see a combo box.
void TestUiKit::dropDownIsAComboBoxThatOpensByItsAction() {
    QWidget host;
    auto* dropDown = new AppDropDown(&host);
    dropDown->setItems({{1, QStringLiteral("最新")}, {2, QStringLiteral("最热")}});
    dropDown->setAccessibleName(QStringLiteral("排序"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(dropDown);
    QVERIFY(node && node->actionInterface());
    QCOMPARE(node->role(), QAccessible::ComboBox);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("排序"));
    QVERIFY(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Polled, so the list may also open shortly after the action has returned.
    QTRY_VERIFY(dropDown->isOpen());
    dropDown->close();
}

// Uses a plain QMenu on purpose: the look comes from the application's style sheet and what
// install() sets up, so a menu needs no code of its own to get it.
void TestUiKit::menusHaveTheClientsLook() {
    Theme::instance().install();
    QMenu menu;
    menu.setAccessibleName(QStringLiteral("个人中心"));
    menu.addAction(QStringLiteral("退出登录"));
    menu.popup(QPoint(10, 10));
    QTRY_VERIFY(menu.isVisible());
    QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(qApp->styleSheet().contains(QLatin1String("QMenu::item:selected")));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&menu);
    QCOMPARE(node->role(), QAccessible::PopupMenu);
    QCOMPARE(node->text(QAccessible::Name), QStringLiteral("个人中心"));
    menu.close();
}

void TestUiKit::dialogButtonsShareOneHeight() {
    Theme::instance().install();
    QWidget host;
    host.resize(900, 700);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTemporaryDir dir;
    Preferences preferences(dir.filePath(QStringLiteral("prefs.ini")));
    for (OverlayDialog* dialog : QList<OverlayDialog*>{new CloseConfirmDialog(&host, preferences),
                                                       new VersionDialog(&host, QStringLiteral("1"), {})}) {
        dialog->open();
        // Carries out the pending layout, so that the heights read below are final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QSet<int> heights;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            heights.insert(button->height());
        // The set drops repeated values, so a size of 1 means that all buttons agree. It also
        // rules out an empty set before begin() is read.
        QCOMPARE(heights.size(), 1);
        QCOMPARE(*heights.begin(), 36);
        dialog->done(0);
    }
}

void TestUiKit::sidebarTilesAreCentredAndMembershipShowsTheCrown() {
    Theme::instance().install();
    Sidebar sidebar;
    sidebar.resize(96, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QCOMPARE(sidebar.item(2)->property("iconName").toString(), QStringLiteral("crown"));
    for (int i = 0; i < 3; ++i) {
        QToolButton* tile = sidebar.item(i);
        auto* icon = tile->findChild<QLabel*>(QStringLiteral("SidebarIcon"));
        auto* label = tile->findChild<QLabel*>(QStringLiteral("SidebarLabel"));
        QVERIFY(icon && label);
        // The free space above the icon must match that below the label. The 1 is there because
        // bottom() is the last row inside: in a tile 64 high with the label ending at row 53, 10
        // rows remain below it.
        const int above = icon->geometry().top();
        const int below = tile->height() - label->geometry().bottom() - 1;
        // One pixel of difference is allowed, as an odd amount of free space cannot be split
        // evenly.
        QVERIFY2(qAbs(above - below) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(above).arg(below)));
        QCOMPARE(tile->accessibleName(), label->text());
    }
}

// The animation must follow what is really on screen, whether the window or the icon itself is
// hidden, and start again when the window is shown.
void TestUiKit::pulsingIconRestsWhileHidden() {
    QWidget window;
    auto* icon = new PulsingIcon(QPixmap(24, 24), &window);
    QVERIFY(!icon->isAnimating());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(icon->isAnimating());
    window.hide();
    QVERIFY(!icon->isAnimating());
    window.show();
    QVERIFY(icon->isAnimating());
    icon->hide();
    QVERIFY(!icon->isAnimating());
}

void TestUiKit::pulsingIconWakesOnlyWhenItsSizeChanges() {
    // Repainting at an animation's frame rate kept the idle sign-in window busy: the pulse is drawn at even
    // device-pixel sizes and wakes only when that size is due to change.
    QCOMPARE(PulsingIcon::scaleAt(0), 1.0);
    QCOMPARE(PulsingIcon::scaleAt(1500), 1.1);
    QVERIFY(qAbs(PulsingIcon::scaleAt(750) - 1.05) < 1e-9);
    QCOMPARE(PulsingIcon::scaleAt(3000), 1.0);
    for (const qreal base : {96.0, 144.0, 24.0}) {
        // Collects each size in the order in which it is drawn, starting with the one at rest.
        QList<int> lengths{PulsingIcon::drawnLength(base, 0)};
        qreal phase = 0;
        // Jumps from one wake-up to the next through a single pulse. Each wake-up must lie after
        // the current phase, or the loop would never end.
        for (;;) {
            const qreal next = PulsingIcon::nextStepMs(base, phase);
            QVERIFY(next > phase);
            // A wake-up at 3000 or later belongs to the next pulse.
            if (next >= 3000)
                break;
            // Nothing changes before the wake-up; the size has changed just after it.
            for (qreal t = phase; t < next; t += 7)
                QCOMPARE(PulsingIcon::drawnLength(base, t), lengths.last());
            // Steps just past the moment of change, so that rounding cannot leave the phase on the
            // old side of it.
            phase = next + 1e-6;
            const int length = PulsingIcon::drawnLength(base, phase);
            // Two device pixels at a time, up or down, so the length stays even and no size is
            // skipped.
            QCOMPARE(qAbs(length - lengths.last()), 2);
            lengths << length;
        }
        // The largest even length. For base 96, half of 105.6 is 52.8, rounded to 53, which gives
        // 106. Starting from 96 that is 5 steps up and 5 down, so 11 lengths are collected.
        const int top = 2 * qRound(base * 1.1 / 2);
        const int steps = (top - lengths.first()) / 2;
        QCOMPARE(lengths.size(), 2 * steps + 1);
        QCOMPARE(*std::max_element(lengths.cbegin(), lengths.cend()), top);
        // The pulse has to end on the size it began with, or the icon would jump when the next one
        // starts.
        QCOMPARE(lengths.last(), lengths.first());
    }

    QWidget window;
    auto* icon = new PulsingIcon(QPixmap(96, 96), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(icon->drawnSize().width() % 2, 0);
}

void TestUiKit::pulsingIconComesToRest() {
    // A pulse for ever kept the idle sign-in window repainting: it pulses a few times after being shown
    // and when the pointer comes over it, then draws nothing more.
    PulsingIcon::setTimeScale(50);
    QWidget window;
    window.resize(200, 200);
    auto* icon = new PulsingIcon(QPixmap(96, 96), &window);
    icon->setGeometry(40, 40, icon->sizeHint().width(), icon->sizeHint().height());
    // Set up before the window is shown, so that the first paints are counted as well.
    test::PaintCounter paints(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(icon->isAnimating());
    const QSize rest(96, 96);
    // Makes sure that the icon really painted and changed its size; otherwise the rest checked
    // below could be that of an icon that never moved.
    QTRY_VERIFY(paints.count() > 2 && icon->drawnSize() != rest);
    QTRY_VERIFY_WITH_TIMEOUT(!icon->isAnimating(), 2000);
    // It has to stop at its natural size and not at whatever size the last frame had.
    QCOMPARE(icon->drawnSize(), rest);
    // Resting: no frame comes within three whole pulses' time.
    paints.reset();
    // Passes only if the wait runs out without a paint. A pulse is two half periods, and the time
    // is divided by the speed-up: with a half period of 1500 ms, three pulses take 180 ms.
    QVERIFY(!QTest::qWaitFor([&] { return paints.count() > 0; }, 3 * 2 * PulsingIcon::kHalfPeriodMs / 50));

    // The pointer coming over the icon starts another limited run, which must end at rest in the
    // same way.
    QTest::mouseMove(icon, icon->rect().center());
    QTRY_VERIFY(icon->isAnimating());
    QTRY_VERIFY(paints.count() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!icon->isAnimating(), 2000);
    QCOMPARE(icon->drawnSize(), rest);
    // The scale is static and would otherwise speed up the icons of later tests.
    PulsingIcon::setTimeScale(1);
}

void TestUiKit::spinnerTurnsOnlyWhileShown() {
    // Spinners wait hidden in every submit button; turning there kept the idle sign-in window busy.
    QWidget window;
    auto* spinner = new Spinner(&window);
    // Hidden explicitly, since a child is otherwise shown together with its window.
    spinner->hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!spinner->isTurning());
    spinner->show();
    QVERIFY(spinner->isTurning());
    // Hiding the window must stop the spinner too, although the spinner itself was not hidden;
    // showing the window again sets it turning.
    window.hide();
    QVERIFY(!spinner->isTurning());
    window.show();
    QVERIFY(spinner->isTurning());
    spinner->hide();
    QVERIFY(!spinner->isTurning());
}

// The menu's texts come from Qt and not from the client, so they show that Qt's own translation is
// loaded, which the locale alone would not prove.
void TestUiKit::qtTextsAreChinese() {
    QVERIFY(ChineseLocale::install(*qApp));
    QCOMPARE(QLocale().language(), QLocale::Chinese);
    QLineEdit edit;
    // The caller owns the menu that createStandardContextMenu() returns, so it is held by a smart
    // pointer.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // The Chinese word for copying must be there and the English one must not, so a menu that is
    // only partly translated at this entry fails as well.
    QVERIFY2(texts.join(QLatin1Char(' ')).contains(QStringLiteral("复制")), qPrintable(texts.join(' ')));
    QVERIFY2(!texts.join(QLatin1Char(' ')).contains(QLatin1String("Copy")), qPrintable(texts.join(' ')));
}

QTEST_MAIN(TestUiKit)
#include "tst_uikit.moc"
