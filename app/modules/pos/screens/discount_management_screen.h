#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/pos/models/coupon_model.h"
#include "core/services/session_data.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class PosRepository;
class ProductFormField;
class PrimaryButton;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The owner, or a role that is exactly "owner" or "manager", or "quản lý" in any letter case.
bool canManageVouchers(const std::optional<SessionData> &session);

// Switched on and not past its end date.
bool couponIsLive(const CouponModel &coupon, const QDateTime &now);
// Has an end date before now (whatever its switch).
bool couponIsExpired(const CouponModel &coupon, const QDateTime &now);
// "1.500.000 đ": whole đồng, "." between thousands.
QString voucherVnd(Decimal amount);
// "Giảm 12%" or "Giảm 50.000 đ", with " (Tối đa …)" for a cap above 0.
QString couponValueText(const CouponModel &coupon);

// What the add form holds when "Lưu Voucher" is pressed.
struct CouponFormInput {
    QString code;
    QString description;
    QString type = QStringLiteral("percent");
    QString value;
    QString minimum = QStringLiteral("0");
    QString maximum;
    std::optional<QDateTime> endDate;
};

// The voucher the form saves, or the message shown instead. Amounts read as typed in groups of
// thousands ("50.000" is 50000) and are kept in whole đồng; a percentage takes "." as its decimal
// point and keeps two decimals. A fixed voucher never carries a maximum.
struct CouponFormReading {
    std::optional<CouponModel> coupon;
    QString error;
};
CouponFormReading readCouponForm(const CouponFormInput &input, const QString &storeId, const QString &newId,
                                 const QDateTime &now);

// The add form, a bottom sheet; it closes itself once the voucher is saved.
class CouponFormSheet : public SheetPanel {
    Q_OBJECT
public:
    CouponFormSheet(std::shared_ptr<PosRepository> repository, std::optional<QString> storeId, QWidget *parent = nullptr);

    ProductFormField *codeField() const { return m_code; }
    ProductFormField *descriptionField() const { return m_description; }
    ProductFormField *valueField() const { return m_value; }
    ProductFormField *minimumField() const { return m_minimum; }
    ProductFormField *maximumField() const { return m_maximum; }
    QRadioButton *percentChoice() const { return m_percent; }
    QRadioButton *fixedChoice() const { return m_fixed; }
    QPushButton *dateButton() const { return m_dateButton; }
    QLabel *dateLabel() const { return m_dateLabel; }
    PrimaryButton *saveButton() const { return m_save; }
    CouponFormInput input() const;

    QCoro::Task<> pickEndDate();
    QCoro::Task<> save();

private:
    void applyType();

    std::shared_ptr<PosRepository> m_repository;
    std::optional<QString> m_storeId;
    std::optional<QDateTime> m_endDate;
    bool m_saving = false;
    ProductFormField *m_code;
    ProductFormField *m_description;
    ProductFormField *m_value;
    ProductFormField *m_minimum;
    ProductFormField *m_maximum;
    QRadioButton *m_percent;
    QRadioButton *m_fixed;
    QPushButton *m_dateButton;
    QLabel *m_dateLabel;
    PrimaryButton *m_save;
};

// The store's vouchers: the list with a switch and a delete button on each card, and the add form.
class DiscountManagementScreen : public QWidget {
    Q_OBJECT
public:
    explicit DiscountManagementScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~DiscountManagementScreen() override;

    bool isAllowed() const { return m_allowed; }
    bool isLoading() const { return m_loading; }
    const QList<CouponModel> &coupons() const { return m_coupons; }
    QPushButton *addButton() const { return m_add; }
    // The card of a voucher, by its code, or nullptr.
    QWidget *cardOf(const QString &code) const;

    QCoro::Task<> loadCoupons();
    QCoro::Task<> toggleActive(CouponModel coupon, bool active);
    QCoro::Task<> confirmDelete(CouponModel coupon);
    QCoro::Task<> showCouponForm();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyAccess(const std::optional<SessionData> &session);
    void rebuildBody();
    QWidget *buildCouponsList();
    QWidget *buildEmptyState();
    QWidget *buildCard(const CouponModel &coupon, const QDateTime &now);
    void placeAddButton();

    ProviderContainer &m_container;
    std::shared_ptr<PosRepository> m_repository;
    std::unique_ptr<ProviderView> m_view;
    std::optional<SessionData> m_session;
    bool m_allowed = false;
    bool m_loading = true;
    QList<CouponModel> m_coupons;
    QStackedWidget *m_pages;
    QWidget *m_denied;
    QScrollArea *m_body;
    QPushButton *m_add;
};

// Tab 4's page until the loyalty screen has its own tabs: the voucher screen under its title.
QWidget *makeVoucherTabPage(ProviderContainer &container);
