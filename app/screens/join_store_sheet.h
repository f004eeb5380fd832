#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "screens/store_sheet_frame.h"

struct StoreMembership;

// The bottom sheet that joins an existing store by the code its owner hands out ("MV-XXXX"),
// makes it the session's current store, closes, and shows the join success dialog.
class JoinStoreSheet : public StoreSheetFrame {
    Q_OBJECT
public:
    using OnSuccess = std::function<void()>;

    explicit JoinStoreSheet(ProviderContainer &container, OnSuccess onSuccess = {}, QWidget *parent = nullptr);

protected:
    void submit() override;

private:
    QCoro::Task<> runSubmit();

    OnSuccess m_onSuccess;
};

// Opens the sheet over the window of `context`; answers it (owned by its host).
JoinStoreSheet *showJoinStoreSheet(QWidget *context, JoinStoreSheet::OnSuccess onSuccess = {});

// "Kết nối thành công!" naming the store and its code; one button closes it.
void showJoinSuccessDialog(QWidget *context, const StoreMembership &membership);
