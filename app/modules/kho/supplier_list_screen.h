#pragma once

#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/supplier_model.h"
#include "core/providers/async_value.h"

class ProviderContainer;
class ProviderView;
class QVBoxLayout;
class Ref;

// The page "Nhà Cung Cấp": the store's suppliers, added and edited through the supplier form,
// deleted by hiding them.
class SupplierListScreen : public QWidget {
    Q_OBJECT
public:
    explicit SupplierListScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~SupplierListScreen() override;

private:
    void build(Ref &ref);
    void openForm(std::optional<SupplierModel> supplier);
    QCoro::Task<> confirmDelete(SupplierModel supplier);

    ProviderContainer &m_container;
    AsyncValue<QList<SupplierModel>> m_suppliers = AsyncValue<QList<SupplierModel>>::loading();
    QVBoxLayout *m_rows = nullptr;
    std::unique_ptr<ProviderView> m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
