#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class ProviderContainer;
class ProviderView;
class QGraphicsOpacityEffect;

// What a guard shows while its action key is missing.
enum class PermissionBehavior {
    hide,            // nothing: no width, no height, no place in its row
    disable,         // the control at opacity 0.35, its taps absorbed
    blockWithToast,  // the control at opacity 0.45, its taps absorbed, a tap explains the refusal
};
QString toString(PermissionBehavior behavior);  // "PermissionBehavior." + the value's name

// Wraps one control and shows it as it is while the signed-in member holds `actionKey`
// (PermissionRef::canDo of the container it is given); it follows later changes of the
// member's permissions by itself. While the permissions load, or after they failed, the key
// counts as missing.
class PermissionGuard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDisabledOpacity = 0.35;
    static constexpr double kBlockedOpacity = 0.45;

    PermissionGuard(QString actionKey, QWidget *child, PermissionBehavior behavior, QString deniedMessage,
                    ProviderContainer &container, QWidget *parent = nullptr);
    ~PermissionGuard() override;

    const QString &actionKey() const { return m_actionKey; }
    QWidget *child() const { return m_child; }
    PermissionBehavior behavior() const { return m_behavior; }
    const QString &deniedMessage() const { return m_deniedMessage; }
    bool isGranted() const { return m_granted; }
    // The child's opacity as shown (1 while granted).
    double childOpacity() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // While the key is missing the keyboard cannot reach the control either: activation keys and
    // shortcuts on it or inside it are refused as a tap is.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TapShield;
    void watchKeys(QObject *object);
    void apply(bool granted);
    void showRefusal();

    QString m_actionKey;
    QPointer<QWidget> m_child;
    PermissionBehavior m_behavior;
    QString m_deniedMessage;
    TapShield *m_shield;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    bool m_granted = false;
    bool m_applied = false;
    bool m_hidden = false;
    std::unique_ptr<ProviderView> m_view;
};
