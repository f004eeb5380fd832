#pragma once

#include <QFrame>
#include <optional>

#include "screens/settings_widgets.h"

class QPushButton;
struct SessionData;

// The shop card of the settings tab: the avatar letter of the shop name, the store's own name
// (else the shop name), who is signed in, and the "Đổi quán" and edit controls.
class ShopInfoCard : public QFrame {
    Q_OBJECT
public:
    explicit ShopInfoCard(QWidget *parent = nullptr);

    void setContent(const std::optional<SessionData> &session, const QString &shopName);
    QString avatarText() const;
    QString title() const;
    QString displayNameLine() const;  // empty while hidden
    QString phoneLine() const;        // empty while hidden
    QPushButton *switchButton() const { return m_switch; }
    QPushButton *editButton() const { return m_edit; }

    // "?" for an empty name, else its first character in capitals.
    static QString avatarLetter(const QString &name);

Q_SIGNALS:
    void switchRequested();
    void editRequested();

private:
    QLabel *m_avatar;
    QLabel *m_title;
    QLabel *m_name;
    QLabel *m_phone;
    QPushButton *m_switch;
    QPushButton *m_edit;
};

// The store's joining code with the copy buttons and the three-step guide for new staff.
class StoreCodeCard : public QFrame {
    Q_OBJECT
public:
    explicit StoreCodeCard(const QString &storeCode, QWidget *parent = nullptr);

    QString storeCode() const { return m_code; }
    QPushButton *copyCodeButton() const { return m_copyCode; }
    QPushButton *copyInvitationButton() const { return m_copyInvitation; }
    static QString invitationFor(const QString &storeCode);

private:
    // One step of the guide: a circle with the icon, joined to the next by a thin line.
    QWidget *buildStep(const QColor &color, const QString &description, const QString &icon, const QString &title,
                       bool isLast = false);

    QString m_code;
    QPushButton *m_copyCode;
    QPushButton *m_copyInvitation;
};

// Shown when the session has no store code: join or create a store.
class NoStoreCard : public QFrame {
    Q_OBJECT
public:
    explicit NoStoreCard(QWidget *parent = nullptr);
    QPushButton *joinButton() const { return m_join; }
    QPushButton *createButton() const { return m_create; }

private:
    QPushButton *m_join;
    QPushButton *m_create;
};
