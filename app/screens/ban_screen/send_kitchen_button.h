#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/container/provider_container.h"

// "Gửi bếp" of an open table: the count of unsent portions, "Đang gửi..." while its send runs
// (a second tap meanwhile does nothing), "Đã gửi hết" with nothing left. With the store's kitchen
// module off it stays tappable, faded, and a tap only says why nothing is sent.
class SendKitchenButton : public QPushButton {
    Q_OBJECT
public:
    using SendAction = std::function<QCoro::Task<>()>;
    // The longest the button shows "Đang gửi..." for one send.
    static constexpr std::chrono::milliseconds kSendLimit{50000};
    static inline const QString kModuleOffText = QStringLiteral(
        "KHÔNG gửi bếp được: module Bếp đang tắt trên quán này. Báo chủ quán bật lại (Trang chủ → Sửa → + → Bếp).");

    SendKitchenButton(ProviderContainer &container, qint64 unsentPortions, SendAction send, QString tableName,
                       QString sessionId, QWidget *parent = nullptr);

    bool isSending() const { return m_sending; }
    bool moduleOn() const { return m_moduleOn; }

private:
    QCoro::Task<> run();
    void restyle();

    qint64 m_units;
    SendAction m_send;
    QString m_table;
    QString m_session;
    bool m_sending = false;
    bool m_moduleOn = false;
    ProviderSubscription m_moduleWatch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
