#pragma once

#include <QFrame>
#include <QStackedWidget>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_value.h"
#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/routing/print_setup.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The owner's entry to printing "In Hoá Đơn": how the store prints now, the three screens of
// printing, a quick look at the receipt and its reset. It keeps no state: it follows the
// receipt template and, of the printer state, only the setup and the built-in printer flag.
class BillPrinterHub : public QWidget {
    Q_OBJECT
public:
    explicit BillPrinterHub(ProviderContainer &container, QWidget *parent = nullptr);

    // The grid's columns at the width it was last laid out for.
    int gridColumns() const { return m_columns; }
    // The texts of the status panel, the first one bold.
    QStringList statusLines() const;
    bool statusBlocked() const { return m_blocked; }

    static constexpr int kWideFrom = 701;  // wider than 700 logical pixels

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void layoutGrid();
    void openStations();
    void openRules();
    void openDesign();
    void confirmReset();
    static QCoro::Task<> runReset(QPointer<BillPrinterHub> self, ProviderContainer *container);

    ProviderContainer &m_container;
    ProviderSubscription m_templateWatch;
    ProviderSubscription m_settingsWatch;
    // Kept from the listeners' values: a listener runs while its provider rebuilds.
    AsyncValue<BillBlockTemplate> m_template = AsyncValue<BillBlockTemplate>::loading();
    PrintSetup m_setup;
    bool m_builtin = false;
    bool m_blocked = false;
    int m_columns = 0;

    QLabel *m_state;  // "Lỗi: ..." when the template could not be read
    QWidget *m_loading;  // the spinner while it loads
    QScrollArea *m_scroll;
    QFrame *m_status;
    QVBoxLayout *m_statusLines;
    QWidget *m_gridHolder;
    QGridLayout *m_grid;
    QList<QWidget *> m_cards;
    class BillPreviewWidget *m_receipt;
    QPushButton *m_reset;
};

// One of the hub's three large cards: a gradient of its accent, the icon, an arrow, the title
// and the subtitle; the whole card is the tap target.
class HubSquareCard : public QFrame {
    Q_OBJECT
public:
    // `icon`: a Material icon by name.
    HubSquareCard(const QString &icon, const QString &title, const QString &subtitle, const QColor &accent,
                  std::function<void()> onTap, QWidget *parent = nullptr);
    QLabel *subtitleLabel() const { return m_subtitle; }
    QString title() const;
    QString subtitle() const { return m_subtitleText; }
    QString iconName() const { return m_iconName; }
    void setSubtitle(const QString &subtitle);
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_iconName;
    QColor m_accent;
    std::function<void()> m_onTap;
    class MaterialIconView *m_icon;
    class MaterialIconView *m_arrow;
    QLabel *m_title;
    QLabel *m_subtitle;
    QString m_titleText;
    QString m_subtitleText;
    bool m_compact = false;
};

// The store's receipt template as it is now: a centred spinner while it loads, "Lỗi tải mẫu: "
// and the error when it failed, else the receipt preview, redrawn on each change of the template.
class ReceiptTemplatePreview : public QStackedWidget {
    Q_OBJECT
public:
    explicit ReceiptTemplatePreview(ProviderContainer &container, QWidget *parent = nullptr);
    class BillPreviewWidget *receipt() const { return m_receipt; }
    QLabel *failure() const { return m_failure; }
    QWidget *spinner() const { return m_spinner; }

private:
    void present(const AsyncValue<BillBlockTemplate> &tpl);

    QWidget *m_spinner;
    QLabel *m_failure;
    class BillPreviewWidget *m_receipt;
    ProviderSubscription m_watch;
};

// A white frame titled with its station, where the station's print preview stands.
QFrame *makeStationPreviewFrame(const QString &station, QWidget *parent = nullptr);
// The same frame around the store's receipt template (`ReceiptTemplatePreview`).
QFrame *makeReceiptPreviewFrame(ProviderContainer &container, const QString &station, QWidget *parent = nullptr);
