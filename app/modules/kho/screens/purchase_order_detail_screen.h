#pragma once

#include <QList>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/purchase_order_model.h"
#include "core/models/supplier_model.h"
#include "core/services/http_client.h"
#include "platform/image_picker.h"

class KhoRepository;
class NetworkImage;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The page of one purchase voucher: its figures, lines and invoice photo; for a voucher still
// received, editing its note, supplier and photo, and cancelling it. Emits closed(true) after a
// cancellation, closed(false) from its back arrow.
class PoDetailScreen : public QWidget {
    Q_OBJECT
public:
    PoDetailScreen(ProviderContainer &container, PurchaseOrderModel voucher, QWidget *parent = nullptr);
    ~PoDetailScreen() override;

    void setImagePicker(std::shared_ptr<ImagePicker> picker) { m_picker = std::move(picker); }

    // ISO-8601 text as local "dd/MM/yyyy HH:mm"; text that does not read as a time, unchanged.
    static QString fmtDate(const QString &text);

    const PurchaseOrderModel &voucher() const { return m_po; }
    bool isLoading() const { return m_loading; }
    QToolButton *editButton() const { return m_edit; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void closed(bool cancelled);

private:
    QCoro::Task<> loadItems();
    QCoro::Task<> showEditSheet();
    QCoro::Task<> confirmCancel();
    QCoro::Task<> save(QString note, QString supplierName, std::optional<QString> currentUrl,
                       std::optional<QString> newPath);
    void rebuild();
    QWidget *buildStatusChip() const;
    QWidget *buildInfoRow(const QString &icon, const QString &label, const QString &value) const;
    QWidget *buildSectionHeader(const QString &icon, const QString &title) const;
    QWidget *buildItemsList() const;
    QWidget *buildInvoiceImage();
    void leave(bool cancelled);

    ProviderContainer &m_container;
    std::shared_ptr<KhoRepository> m_repo;
    std::shared_ptr<ImagePicker> m_picker;
    PurchaseOrderModel m_po;
    QList<PurchaseItemModel> m_items;
    bool m_loading = true;
    bool m_cancelling = false;
    bool m_saving = false;
    QLabel *m_number = nullptr;
    QLabel *m_time = nullptr;
    QWidget *m_chipHolder = nullptr;
    QToolButton *m_edit = nullptr;
    QPushButton *m_cancel = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};

// The sheet that edits a voucher's note, supplier and photo; `finished` carries the choices.
class PoEditSheet : public QWidget {
    Q_OBJECT
public:
    PoEditSheet(const PurchaseOrderModel &voucher, QList<SupplierModel> suppliers, std::shared_ptr<ImagePicker> picker,
                HttpClientPtr http, QWidget *parent = nullptr);
    ~PoEditSheet() override;

    // A supplier chip eases from one look to the other over this.
    static constexpr std::chrono::milliseconds kSupplierChipLookChange{150};

    QPlainTextEdit *noteField() const { return m_note; }
    QLineEdit *supplierField() const { return m_supplierField; }
    QString selectedSupplier() const { return m_selected; }
    std::optional<QString> newPhotoPath() const { return m_newPath; }
    std::optional<QString> currentPhotoUrl() const { return m_currentUrl; }

Q_SIGNALS:
    void saveRequested();

private:
    void rebuildSuppliers();
    void rebuildPhoto();
    QCoro::Task<> pick(ImagePicker::Source source);

    QList<SupplierModel> m_suppliers;
    std::shared_ptr<ImagePicker> m_picker;
    HttpClientPtr m_http;
    QString m_selected;
    std::optional<QString> m_newPath;
    std::optional<QString> m_currentUrl;
    QPlainTextEdit *m_note = nullptr;
    QLineEdit *m_supplierField = nullptr;
    QWidget *m_supplierBox = nullptr;
    QWidget *m_photoBox = nullptr;
};
