#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/stream.h"
#include "core/services/print_result.h"
#include "modules/bill_printer/providers/print_save_outcome.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "platform/printing/system_printers.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The four print stations, the automatic-print switches and the drawer help: "Cấu Hình Máy In &
// Tem Dán Ly" while the store has no print setup, "Tự Động In & Máy Chủ In" (switches only)
// once it has one. Every change goes straight to the print profile.
class PrinterSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrinterSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~PrinterSettingsScreen() override;

    QString title() const;
    bool isWideLayout() const { return m_wide; }
    bool isScanning() const { return m_scanning; }
    double scanProgress() const { return m_progress; }
    QStringList discoveredAddresses() const;
    QString selectedStation() const { return m_selected; }
    // How long a station tab takes to change its look when chosen or left.
    static constexpr std::chrono::milliseconds kTabLookChange{150};

    static constexpr int kWideAbove = 800;  // strictly wider
    // The station screen's network test ticket.
    static QByteArray stationTestTicket(const QString &stationTitle, const QString &address);
    // "Đang quét dải mạng IP... (<n>%)", the fraction dropped.
    static QString scanningText(double progress);
    // The message a station save shows, by what it became; none when it stays silent.
    static QString stationSaveMessage(PrintSaveOutcome outcome);

    void startScanning();
    // Whether the user may manage the print server, as the card last saw it.
    bool canManagePrintServer() const { return m_canManageServer; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Station {
        QString key;
        QString label;
        QString title;
    };
    static const QList<Station> &stations();
    static PrinterConfig configOf(const StationPrintersState &s, const QString &key);

    void rebuild();
    QWidget *switchesCard(const StationPrintersState &s, bool withSubtitles);
    QWidget *helpBox();
    QWidget *printServerCard(const StationPrintersState &s);
    QWidget *stationSection(const Station &station, const PrinterConfig &config);
    QWidget *stationTabCard(const Station &station, const PrinterConfig &config);
    QWidget *configPanel(const Station &station, const PrinterConfig &config);
    QWidget *configFields(const Station &station, const PrinterConfig &config);
    QWidget *lanScanBox(const Station &station, const PrinterConfig &config);
    QWidget *preview(const Station &station);
    QWidget *stickerMock();
    void refreshScanBoxes();
    void saveConfig(const QString &station, PrinterConfig config, bool ipButton = false);
    void toggle(std::optional<bool> checkout, std::optional<bool> kitchen, std::optional<bool> drawer,
                std::optional<bool> printServer = std::nullopt);
    void saveIpAddress(const QString &station);
    void loadSystemPrinters();
    static QCoro::Task<> runSave(QPointer<PrinterSettingsScreen> self, ProviderContainer *container, QString station,
                                 PrinterConfig config, bool ipButton);
    static QCoro::Task<> runToggle(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                   std::optional<bool> checkout, std::optional<bool> kitchen, std::optional<bool> drawer,
                                   std::optional<bool> printServer);
    enum class ServerAction { claim, release, takeOver };
    static QCoro::Task<> runServerAction(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                         ServerAction action, QString ownerName, QString deviceName);
    static QCoro::Task<> runTestPrint(QPointer<PrinterSettingsScreen> self, ProviderContainer *container, QString title,
                                      PrinterConfig config);
    static QCoro::Task<> runDrawerTest(QPointer<PrinterSettingsScreen> self, ProviderContainer *container,
                                       PrinterConfig config);
    static QCoro::Task<> listPrinters(QPointer<PrinterSettingsScreen> self, std::shared_ptr<SystemPrinters> system);
    void showSaveMessage(PrintSaveOutcome outcome, bool ipButton);

    ProviderContainer &m_container;
    ProviderSubscription m_watch;
    std::unique_ptr<ProviderView> m_permissions;
    bool m_canManageServer = false;
    QString m_selected = QStringLiteral("cashier");
    QString m_previousSelected;             // the tab chosen before the last change
    std::optional<qint64> m_tabChangedMs;   // Clock ms of that change
    bool m_wide = false;
    bool m_rulesMode = false;
    bool m_rebuilding = false;
    bool m_scanning = false;
    double m_progress = 0;
    QList<DiscoveredPrinter> m_discovered;
    StreamSubscription m_scan;
    QHash<QString, QString> m_ipText;
    QHash<QString, QPointer<QLineEdit>> m_ipFields;
    std::optional<QList<SystemPrinterInfo>> m_systemPrinters;
    quint64 m_listing = 0;
    QLabel *m_title;
    QLabel *m_banner;
    QVBoxLayout *m_bodyHolder;
    QWidget *m_body = nullptr;
    struct ScanBox {
        QPointer<QLabel> status;
        QPointer<QProgressBar> bar;
        QPointer<QPushButton> button;
    };
    QList<ScanBox> m_scanBoxes;
};
