/*
 * Builds the version card: logo, product name, version text that the mouse can select, and two
 * buttons. The caller passes in the finished version text, which displayVersion() can supply, and
 * the action behind the update button. Both buttons close the dialog with result 1, so the result
 * does not tell which one was pressed.
 */
#include "ui/dialogs/VersionDialog.h"

#include "core/ClientVersion.h"
#include "ui/kit/BrandLogo.h"
#include "ui/kit/ToastHelper.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

QString VersionDialog::displayVersion() {
    // Version 1.2.0 with build 45 gives "1.2.0 (45)".
    return QStringLiteral("%1 (%2)").arg(ClientVersion::version(), ClientVersion::buildNumber());
}

VersionDialog::VersionDialog(QWidget* host, const QString& version,
                             std::function<void(QWidget*)> checkForUpdate)
    : OverlayDialog(host, 340) {
    setObjectName(QStringLiteral("VersionDialog"));
    setAccessibleName(QStringLiteral("版本信息"));
    body()->setAlignment(Qt::AlignHCenter);
    auto* logo = new QLabel(card());
    logo->setPixmap(BrandLogo::pixmap(64));
    logo->setAlignment(Qt::AlignCenter);
    body()->addWidget(logo);
    auto* name = new QLabel(QStringLiteral("星梭工坊"), card());
    name->setProperty("role", "heading");
    name->setAlignment(Qt::AlignCenter);
    body()->addWidget(name);
    auto* versionLabel = new QLabel(QStringLiteral("版本 ") + version, card());
    versionLabel->setObjectName(QStringLiteral("VersionText"));
    versionLabel->setProperty("role", "secondary");
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body()->addWidget(versionLabel);

    auto* row = addButtonRow();
    auto* check = addButton(row, QStringLiteral("检查更新"), false);
    auto* ok = addButton(row, QStringLiteral("确定"), true);
    row->addStretch();
    QPointer<QWidget> window = host;
    // The dialog closes before the action runs, so the action gets the host window and not this
    // overlay. The guarded pointer turns null if the host is destroyed, hence the test after
    // done().
    connect(check, &QPushButton::clicked, this, [this, window, checkForUpdate] {
        done(1);
        if (!window)
            return;
        if (checkForUpdate)
            checkForUpdate(window);
        else
            ToastHelper::show(QStringLiteral("功能开发中..."));
    });
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

} // namespace tarnwick
