#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/purchase_order_model.h"
#include "core/providers/container/async_value.h"

class ProviderContainer;
class ProviderView;
class QComboBox;

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;

// One voucher of the history as a card; a tap opens its detail page.
class PoCard : public QFrame {
    Q_OBJECT
public:
    PoCard(PurchaseOrderModel voucher, QWidget *parent = nullptr);
    ~PoCard() override;
    const PurchaseOrderModel &voucher() const { return m_voucher; }
    // Fades in and rises from 5% of its height after `delay`.
    void playEntry(std::chrono::milliseconds delay);
    // The delay of the last entry played; none when the card came without one.
    std::optional<std::chrono::milliseconds> entryDelay() const { return m_entryDelay; }

    // "dd/MM/yyyy  HH:mm" in local time, "—" when the time cannot be read.
    static QString timeText(const QString &createdAt);
    // "<name> ×<qty>" of the first three lines joined by " · ", then "  +<k> thêm".
    static QString linesText(const QList<PurchaseItemModel> &items);

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PurchaseOrderModel m_voucher;
    std::optional<std::chrono::milliseconds> m_entryDelay;
};

// The inventory's "Phiếu nhập" tab: the voucher history, live, with a period, a cancelled and a
// supplier filter, the button that starts a voucher and the way to the supplier list.
class PhieuNhapListTab : public QWidget {
    Q_OBJECT
public:
    PhieuNhapListTab(ProviderContainer &container, std::function<void()> onCreate, QWidget *parent = nullptr);
    ~PhieuNhapListTab() override;

    // The kept vouchers in the same order, by the tab's segment and supplier at the clock's now.
    QList<PurchaseOrderModel> applyFilter(const QList<PurchaseOrderModel> &vouchers) const;
    static QList<PurchaseOrderModel> filterVouchers(const QList<PurchaseOrderModel> &vouchers, const QString &segment,
                                                    const std::optional<QString> &supplier, const QDateTime &nowLocal);
    // Every voucher's supplier name, cancelled ones included, once each in order of first
    // appearance; absent and empty names left out.
    static QStringList supplierNames(const QList<PurchaseOrderModel> &vouchers);
    QString segment() const { return m_segment; }
    void setSegment(const QString &segment);
    std::optional<QString> supplierFilter() const { return m_supplierFilter; }
    void setSupplierFilter(const std::optional<QString> &name);

    // The cards made so far (a page at a time as the history scrolls).
    QList<PoCard *> cards() const;
    // Every voucher the filters keep, carded or not yet.
    qsizetype keptCount() const { return m_kept.size(); }
    // Makes the next page of cards, as scrolling to the end does.
    void showMore() { buildMoreCards(); }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelledChip() const { return m_cancelledChip; }
    QPushButton *segmentButton(const QString &key) const { return m_segments.value(key); }
    QComboBox *supplierDropdown() const { return m_supplierDropdown; }
    QWidget *periodBar() const { return m_strip; }
    QLabel *emptyText() const { return m_emptyText; }
    QLabel *emptyHint() const { return m_emptyHint; }
    QLabel *errorText() const { return m_errorText; }
    bool isLoading() const;

Q_SIGNALS:
    // The history's scroll position and its last change, for the screen's folding header.
    void scrolled(int offset, int delta);

private:
    void build(Ref &ref);
    QPushButton *segmentChip(const QString &label, const QString &key);
    void onCancelledChip();
    void openSuppliers();
    void openDetail(const PurchaseOrderModel &voucher);
    void render();
    void buildMoreCards();
    void refreshSupplierDropdown();

    ProviderContainer &m_container;
    std::function<void()> m_onCreate;
    QString m_segment = QStringLiteral("all");
    std::optional<QString> m_supplierFilter;
    AsyncValue<QList<PurchaseOrderModel>> m_vouchers = AsyncValue<QList<PurchaseOrderModel>>::loading();
    QStringList m_supplierNames;
    QList<PurchaseOrderModel> m_kept;
    qsizetype m_built = 0;
    QSet<QString> m_seen;
    QHash<QString, QPushButton *> m_segments;
    QWidget *m_loading = nullptr;
    QLabel *m_errorText = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_strip = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancelledChip = nullptr;
    QComboBox *m_supplierDropdown = nullptr;
    QFrame *m_dropdownDivider = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_emptyHint = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
