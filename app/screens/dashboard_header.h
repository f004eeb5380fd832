#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/models/stock_item.h"

class BottomSheetHost;
class ProviderContainer;
class ProviderView;
class QAbstractButton;
class QLabel;

// The home dashboard's dark header: who and where (title, shop chip, date), the low-stock bell,
// the settings button, and below either today's revenue with order and customer counts
// (owners and managers), a greeting (other staff) or the create-or-join card (no store).
class DashboardHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSheetLines = 8;
    static constexpr int kSettingsTab = 6;

    explicit DashboardHeader(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardHeader() override;

    QString title() const;
    QString chipText() const;
    QString dateText() const;
    bool isManagementView() const;
    QString revenueText() const;
    QString greetingText() const;
    int bellCount() const { return int(m_low.size()); }
    QAbstractButton *bellButton() const { return m_bell; }
    QAbstractButton *settingsButton() const { return m_settings; }
    bool showsCreateStore() const;

    // Opens the dark sheet of the first eight low-stock items; with none, the "stock is fine"
    // snack bar.
    void openLowStockSheet();
    BottomSheetHost *lowStockSheet() const;
    // How many times the background layer was drawn (once per size).
    int layerRenders() const { return m_layerRenders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void renderLayer(qreal dpr);
    ProviderContainer &m_container;
    QPixmap m_layer;
    int m_layerRenders = 0;
    QLabel *m_title;
    QLabel *m_chip;
    QString m_chipText;
    QLabel *m_date;
    QAbstractButton *m_bell;
    QAbstractButton *m_settings;
    void showLower(int index);
    QList<QWidget *> m_lower;
    int m_lowerIndex = -1;
    QLabel *m_revenue;
    QLabel *m_orders;
    QLabel *m_customers;
    QLabel *m_greeting;
    QList<StockItem> m_low;  // the last known list
    QPointer<BottomSheetHost> m_sheet;
    std::unique_ptr<ProviderView> m_view;
};
