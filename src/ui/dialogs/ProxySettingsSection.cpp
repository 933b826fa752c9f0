/*
 * Builds the proxy form and moves values between its widgets and the ProxyPolicy. The constructor
 * wires the widgets up and ends by loading the policy's settings into them. After that, choosing
 * one of the two fixed modes applies at once, while the manual mode only reveals a panel whose
 * save button applies. Both routes go through apply(), which collects the input with edited(),
 * checks it in manual mode and passes it to the policy. Unsaved input lives in the widgets alone,
 * so what is typed reaches the policy only once apply() accepts it.
 */
#include "ui/dialogs/ProxySettingsSection.h"

#include "net/ProxyPolicy.h"
#include "ui/kit/AppDropDown.h"
#include "ui/kit/AppTextField.h"
#include "ui/kit/ToastHelper.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tarnwick {

namespace {
QRadioButton* modeChoice(const QString& text, QWidget* parent) {
    auto* radio = new QRadioButton(text, parent);
    radio->setAccessibleName(text);
    radio->setCursor(Qt::PointingHandCursor);
    return radio;
}
} // namespace

// m_manualPanel is passed as the parent of the fields after it, so it has to stay declared before
// them in the class: members are initialised in declaration order.
ProxySettingsSection::ProxySettingsSection(ProxyPolicy& policy, QWidget* parent)
    : QWidget(parent)
    , m_policy(policy)
    , m_none(modeChoice(QStringLiteral("不使用代理"), this))
    , m_system(modeChoice(QStringLiteral("系统代理"), this))
    , m_manual(modeChoice(QStringLiteral("手动代理"), this))
    , m_manualPanel(new QWidget(this))
    , m_type(new AppDropDown(m_manualPanel))
    , m_host(new AppTextField(m_manualPanel))
    , m_port(new AppTextField(m_manualPanel))
    , m_save(new QPushButton(QStringLiteral("保存代理设置"), m_manualPanel)) {
    setObjectName(QStringLiteral("ProxySettingsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("网络代理"), this);
    title->setProperty("role", "fieldLabel");
    layout->addWidget(title);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(16);
    // A QButtonGroup is exclusive by default, so checking one radio unchecks the others;
    // shownMode() depends on that.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* radio : {m_none, m_system, m_manual}) {
        group->addButton(radio);
        modes->addWidget(radio);
    }
    modes->addStretch(1);
    layout->addLayout(modes);
    // These listen to clicked, not toggled, because setChecked() does not emit clicked.
    // showSettings() can therefore select a radio without applying anything.
    connect(m_none, &QRadioButton::clicked, this, [this] { onModeChosen(ProxySettings::Mode::None); });
    connect(m_system, &QRadioButton::clicked, this, [this] { onModeChosen(ProxySettings::Mode::System); });
    connect(m_manual, &QRadioButton::clicked, this, [this] { onModeChosen(ProxySettings::Mode::Manual); });

    auto* panel = new QVBoxLayout(m_manualPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(10);
    m_host->setLabel(QStringLiteral("代理服务器"));
    m_host->setHint(QStringLiteral("主机名或 IP 地址"));
    panel->addWidget(m_host);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* typeColumn = new QVBoxLayout;
    typeColumn->setSpacing(6);
    auto* typeLabel = new QLabel(QStringLiteral("类型"), m_manualPanel);
    typeLabel->setProperty("role", "fieldLabel");
    typeColumn->addWidget(typeLabel);
    m_type->setItems(
        {{QVariant::fromValue(static_cast<int>(ProxySettings::Type::Http)), QStringLiteral("HTTP")},
         {QVariant::fromValue(static_cast<int>(ProxySettings::Type::Socks5)), QStringLiteral("SOCKS5")}});
    m_type->setAccessibleName(QStringLiteral("代理类型"));
    m_type->setFixedHeight(44);
    typeColumn->addWidget(m_type);
    typeColumn->addStretch(1);
    row->addLayout(typeColumn, 1);

    m_port->setLabel(QStringLiteral("端口"));
    m_port->setHint(QStringLiteral("1–65535"));
    // At most five digits can be typed, so toInt() in edited() cannot overflow on them, yet 0 and
    // 99999 still pass: the range is not checked here. Empty text is acceptable too, which matters
    // because a QLineEdit holds back returnPressed while its validator is unsatisfied.
    m_port->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_port));
    row->addWidget(m_port, 1, Qt::AlignTop);
    panel->addLayout(row);

    m_save->setProperty("role", "primary");
    m_save->setAccessibleName(m_save->text());
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setFixedHeight(40);
    panel->addWidget(m_save);
    layout->addWidget(m_manualPanel);

    connect(m_save, &QPushButton::clicked, this, [this] {
        if (apply())
            ToastHelper::showSuccess(QStringLiteral("代理设置已保存"));
    });
    for (AppTextField* field : {m_host, m_port}) {
        connect(field, &AppTextField::textEdited, field, [field] { field->setErrorText(QString()); });
        // Enter goes through click(), so it takes the same path as the save button, success toast
        // included.
        connect(field, &AppTextField::returnPressed, m_save, &QPushButton::click);
    }
    // Tab order follows creation order by default, and the type drop-down is created before the
    // host field that stands above it. The calls chain host, type, port and save, each one
    // continuing from the widget before.
    setTabOrder(m_host->lineEdit(), m_type);
    setTabOrder(m_type, m_port->lineEdit());
    setTabOrder(m_port->lineEdit(), m_save);

    showSettings(m_policy.settings());
}

// The system radio is also the fallback after the switch, so the result is never null, even for a
// value outside the enumeration.
QRadioButton* ProxySettingsSection::modeButton(ProxySettings::Mode mode) const {
    switch (mode) {
    case ProxySettings::Mode::None:
        return m_none;
    case ProxySettings::Mode::Manual:
        return m_manual;
    case ProxySettings::Mode::System:
        break;
    }
    return m_system;
}

ProxySettings::Mode ProxySettingsSection::shownMode() const {
    if (m_none->isChecked())
        return ProxySettings::Mode::None;
    if (m_manual->isChecked())
        return ProxySettings::Mode::Manual;
    return ProxySettings::Mode::System;
}

// Reads the widgets without judging them. Whatever is not SOCKS5 counts as HTTP, and an empty port
// becomes 0, the value that showSettings() displays as an empty field.
ProxySettings ProxySettingsSection::edited() const {
    ProxySettings settings;
    settings.mode = shownMode();
    settings.type =
        m_type->selectedValue().value_or(QVariant()).toInt() == static_cast<int>(ProxySettings::Type::Socks5)
            ? ProxySettings::Type::Socks5
            : ProxySettings::Type::Http;
    settings.host = m_host->text().trimmed();
    settings.port = m_port->text().toInt();
    return settings;
}

// The reverse of edited(). The panel's visibility has to be set here as well, because checking a
// radio from code does not run onModeChosen().
void ProxySettingsSection::showSettings(const ProxySettings& settings) {
    modeButton(settings.mode)->setChecked(true);
    m_type->setSelectedValue(QVariant::fromValue(static_cast<int>(settings.type)));
    m_host->setText(settings.host);
    m_port->setText(settings.port > 0 ? QString::number(settings.port) : QString());
    m_manualPanel->setVisible(settings.mode == ProxySettings::Mode::Manual);
}

// Choosing the manual mode leaves the policy as it was until the fields are saved; the panel is
// only shown and the host focused.
void ProxySettingsSection::onModeChosen(ProxySettings::Mode mode) {
    m_manualPanel->setVisible(mode == ProxySettings::Mode::Manual);
    if (mode == ProxySettings::Mode::Manual) {
        m_host->lineEdit()->setFocus();
        return;
    }
    // apply() writes error texts only in manual mode, so old ones are cleared here; otherwise they
    // would be back when the panel is next shown.
    m_host->setErrorText(QString());
    m_port->setErrorText(QString());
    if (apply())
        ToastHelper::showSuccess(mode == ProxySettings::Mode::None ? QStringLiteral("已设为不使用代理")
                                                                   : QStringLiteral("已设为使用系统代理"));
}

bool ProxySettingsSection::apply() {
    ProxySettings settings = edited();
    if (settings.mode == ProxySettings::Mode::Manual) {
        const auto hostProblem = settings.hostProblem();
        // The text is tested for emptiness first because edited() has already turned an empty port
        // into 0, which could no longer be told from a typed 0.
        const auto portProblem = m_port->text().isEmpty()
                                     ? std::optional<QString>(QStringLiteral("请输入端口"))
                                     : settings.portProblem();
        // Both texts are set before the result is decided, so two bad fields are reported together
        // and a corrected one loses its old message.
        m_host->setErrorText(hostProblem.value_or(QString()));
        m_port->setErrorText(portProblem.value_or(QString()));
        if (hostProblem || portProblem)
            return false;
    } else {
        // The manual proxy is remembered for the next time it is chosen, as it was last saved.
        const ProxySettings kept = m_policy.settings();
        // Unsaved typing is left out: with port 8080 saved and 9090 typed, choosing the system
        // proxy stores 8080 again, while the hidden field still holds 9090.
        settings.type = kept.type;
        settings.host = kept.host;
        settings.port = kept.port;
    }
    m_policy.setSettings(settings);
    return true;
}

} // namespace tarnwick
