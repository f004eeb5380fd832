#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <functional>

#include "shared/widgets/toggle_switch.h"

class QLabel;
class QToolButton;

// The advanced purchasing card: "Quản lý kho nâng cao" with a switch showing the value and a
// small close button; purple border and icon while on.
class FeatureToggleCard : public QFrame {
    Q_OBJECT
public:
    FeatureToggleCard(bool value, std::function<void(bool)> onChange, std::function<void()> onClose, QWidget *parent = nullptr);

    void setValue(bool value);
    ToggleSwitch *toggle() const { return m_switch; }
    QToolButton *closeButton() const { return m_close; }

private:
    void restyle();

    std::function<void(bool)> m_onChange;
    std::function<void()> m_onClose;
    QLabel *m_icon = nullptr;
    ToggleSwitch *m_switch = nullptr;
    QToolButton *m_close = nullptr;
};
