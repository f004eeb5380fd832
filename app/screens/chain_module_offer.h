#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class ProviderContainer;

// An invisible part of the home dashboard: the first time it finds that the owner has a chain
// or owns two stores, it switches the store's "chain" module on and tells the dashboard. The
// preference that stops it from asking again is set only once the module is really on, so a
// visit on which the module list could not be read tries again the next time.
class ChainModuleOffer : public QWidget {
    Q_OBJECT
public:
    ChainModuleOffer(ProviderContainer &container, QString storeId, std::function<void()> onActivated, QWidget *parent = nullptr);
    ~ChainModuleOffer() override;

    static QString prefsKey(const QString &storeId) { return QStringLiteral("chain_module_offered_") + storeId; }
    // The check has ended (at once when the store was offered the module before).
    bool isDone() const { return m_done; }

    // Places an offer on `dashboard` for a signed-in owner with a current store; its activation
    // reloads the store's modules. Answers the offer placed, or nullptr.
    static ChainModuleOffer *install(QWidget *dashboard, ProviderContainer &container);

Q_SIGNALS:
    // The check has ended, whatever its outcome (tests wait on it).
    void finished();

private:
    QCoro::Task<> runOnce();

    ProviderContainer &m_container;
    QString m_storeId;
    std::function<void()> m_onActivated;
    bool m_done = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
