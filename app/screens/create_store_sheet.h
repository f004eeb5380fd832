#pragma once

#include <QHash>

#include <functional>

#include <qcoro/qcorotask.h>

#include "screens/store_sheet_frame.h"

struct StoreMembership;

// The bottom sheet that founds a new store with the signed-in account as its owner, makes it
// the session's current store and closes; a "✅ " snack bar then names the store.
class CreateStoreSheet : public StoreSheetFrame {
    Q_OBJECT
public:
    using OnSuccess = std::function<void()>;

    explicit CreateStoreSheet(ProviderContainer &container, OnSuccess onSuccess = {}, QWidget *parent = nullptr);

protected:
    void submit() override;

private:
    QCoro::Task<> runSubmit();
    QCoro::Task<> finish(StoreMembership membership);

    OnSuccess m_onSuccess;
    QHash<QString, QString> m_requestKeys;  // store name -> the key of its creation
};

// Opens the sheet over the window of `context`; answers it (owned by its host).
CreateStoreSheet *showCreateStoreSheet(QWidget *context, CreateStoreSheet::OnSuccess onSuccess = {});
