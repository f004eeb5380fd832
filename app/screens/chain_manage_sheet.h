#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/chain_repository.h"
#include "shared/widgets/sheet_panel.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The owner's sheet for chains: the shown chain's stores with a remove button each, the owned
// stores in no chain with an add button each, and a row that creates a new chain. Each action
// runs alone, then the chains are read again; a refusal shows its sentence in a red banner.
class ChainManageSheet : public SheetPanel {
    Q_OBJECT
public:
    ChainManageSheet(ChainRepository repository, MyChains mine, std::optional<QString> chainId, QWidget *parent = nullptr);

    const MyChains &mine() const { return m_mine; }
    std::optional<QString> chainId() const { return m_chainId; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *createButton() const { return m_create; }

Q_SIGNALS:
    // After every change of what the sheet shows.
    void changed();

private:
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    QCoro::Task<> run(Action action);
    QCoro::Task<> confirmRemove(StoreChain chain, ChainStoreRef store);
    void create();
    void rebuild();
    const StoreChain *shownChain() const;

    ChainRepository m_repo;
    MyChains m_mine;
    std::optional<QString> m_chainId;
    bool m_busy = false;
    std::optional<QString> m_error;
    // One key while the typed name stays the same, so a retry replays a creation whose reply
    // (or the reload after it) was lost.
    QString m_keyName;
    QString m_key;
    QWidget *m_dynamic = nullptr;
    QVBoxLayout *m_dynamicColumn = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_create = nullptr;
};
