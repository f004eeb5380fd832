#pragma once

#include "modules/qr_order/services/qr_ticket_service.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "modules/qr_order/models/qr_order_model.h"

class Preferences;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QrOrderRepository;
class SupabaseClient;

// The guest ordering page a table's or the counter's QR code opens. Everything comes from the
// guest server functions called with the page's code; the guest never signs in. The page sends
// its cart once per content: a resend after a lost answer carries the same key, so the server
// answers it with the order it already stored.
class CustomerQrOrderScreen : public QWidget {
    Q_OBJECT
public:
    // How long a category chip takes to change its look when chosen or left.
    static constexpr std::chrono::milliseconds kCategoryLookChange{180};
    // How long a product card's frame takes to change when its dish goes into the cart or leaves it.
    static constexpr std::chrono::milliseconds kCardFrameChange{150};
    // Takes the back-end client and preferences of the window it is shown in.
    explicit CustomerQrOrderScreen(const QString &code, QWidget *parent = nullptr);
    CustomerQrOrderScreen(const QString &code, SupabaseClient &client, Preferences &preferences,
                          QWidget *parent = nullptr);
    ~CustomerQrOrderScreen() override;

    QString code() const { return m_code; }

    struct TableEntry {
        QString id;
        QString name;
        QString zone;
    };
    struct CartLine {
        QString productId;
        QString productName;
        Decimal unitPrice;
        qint64 quantity = 1;
        std::optional<QString> note;
        QJsonArray modifiers;  // {id, type, name, price, quantity}
    };

    static QString computeCanonicalPayloadHash(const QString &channelCode, const QJsonArray &items,
                                               const std::optional<QString> &tableId);
    // The device-only key of a cart line: product, toppings with their counts in the product's
    // topping order, trimmed note.
    static QString lineKey(const QString &productId, const QList<QPair<QString, qint64>> &toppings,
                           const QString &note);
    // The guest's text for a failed answer (its own table, shorter than the staff's).
    static QString errText(const std::optional<QString> &code, const std::optional<QString> &message,
                           const QString &fallback);
    // "35.000 đ": Vietnamese grouping, no decimals, the symbol after a non-breaking space.
    static QString money(Decimal amount);

    // The human check: gives a token or none. The desktop build has none.
    using TurnstileProvider = std::function<std::optional<QString>()>;
    void setTurnstileProvider(TurnstileProvider provider) { m_turnstile = std::move(provider); }
    // Where the check's token becomes a ticket (default: the server's /api/auth/qr-ticket).
    using TicketFetcher = std::function<QCoro::Task<QrTicketOutcome>(QString code, QString key, std::optional<QString> token)>;
    void setTicketFetcher(TicketFetcher fetcher) { m_ticketFetcher = std::move(fetcher); }

    // Read-only views of the state, for the widget tests.
    bool isLoading() const { return m_loading; }
    QString error() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }
    bool sendUncertain() const { return m_sendUncertain; }
    std::optional<QString> trackingToken() const { return m_trackingToken; }
    std::optional<QString> idempotencyKey() const { return m_idempotencyKey; }
    std::optional<QString> tableId() const { return m_tableId; }
    QString phase() const;
    bool connectionLost() const { return m_connectionLost; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    QList<CartLine> cartLines() const;
    Decimal cartTotal() const;
    qint64 cartItemCount() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    QCoro::Task<> loadMenu();
    QCoro::Task<> restoreSession();
    QCoro::Task<bool> pickTable();
    QCoro::Task<> openProductCustomizer(QJsonObject product);
    QCoro::Task<> openCart();
    QCoro::Task<> submitOrder();
    QCoro::Task<> pollOnce();
    QCoro::Task<> onNewOrderPressed();
    QCoro::Task<> loadPicture(QString url);

    std::optional<QString> prefGet(const QString &key) const;
    void prefSet(const QString &key, const std::optional<QString> &value);
    QString tableKey() const { return QStringLiteral("qr_cust_table_") + m_code; }
    QString tokenKey() const { return QStringLiteral("qr_cust_token_") + m_code; }
    void snack(const QString &text);

    QList<QJsonObject> toppingsFor(const QString &productId) const;
    qint64 qtyInCart(const QString &productId) const;
    static QString plainKey(const QString &productId) { return lineKey(productId, {}, {}); }
    void quickAdd(const QJsonObject &product, QPointF from);
    void quickRemove(const QString &productId);
    void addCustomLine(const QJsonObject &product, const QList<QPair<QString, qint64>> &counts, const QString &note,
                       qint64 quantity, Decimal unitPrice);
    void flyToCart(QPointF from);
    QJsonArray itemsPayload() const;
    bool isCounter() const { return m_channelType == QLatin1String("COUNTER_TAKEAWAY"); }

    void startPolling();
    void stopPolling();
    void registerPollFailure();
    void resetOrder();
    bool isTerminal(const QrRequestModel &order) const;
    bool orderIsCounter() const;

    void render();
    QWidget *buildMenuPage();
    QWidget *buildHeader();
    QWidget *buildTableBar();
    QWidget *buildUnknownBanner();
    QWidget *buildCategoryRow();
    QWidget *buildProductList();
    QWidget *buildProductCard(const QJsonObject &product, int columns);
    void showPictureOnCards(const QString &url);
    QWidget *buildCartBar();
    QWidget *buildErrorState();
    QWidget *buildOrderStatusScreen();

    QString m_code;
    SupabaseClient *m_client = nullptr;
    Preferences *m_prefs = nullptr;
    std::shared_ptr<QrOrderRepository> m_repo;
    TurnstileProvider m_turnstile;
    TicketFetcher m_ticketFetcher;
    bool m_started = false;

    bool m_loading = true;
    QString m_error;
    bool m_requireTicket = false;
    QString m_turnstileSiteKey;
    QString m_storeName = QStringLiteral("Melvora");
    QString m_channelType = QStringLiteral("TABLE_SHARED");
    QList<QJsonObject> m_products;
    QList<QJsonObject> m_toppings;
    QList<QJsonObject> m_toppingLinks;
    QStringList m_categories{QStringLiteral("Tất cả")};
    QString m_selectedCategory = QStringLiteral("Tất cả");
    QString m_previousCategory;                 // the category chosen before the last change
    std::optional<qint64> m_categoryChangedMs;  // Clock ms of that change
    QHash<QString, bool> m_cardHeld;              // by product: whether its card last showed it in the cart
    QHash<QString, qint64> m_cardFrameChangedMs;  // by product: Clock ms at which that last changed
    QString m_search;
    QList<TableEntry> m_tables;
    std::optional<QString> m_tableId, m_tableName;
    bool m_autoPickShown = false;
    QStringList m_cartOrder;
    QHash<QString, CartLine> m_cart;
    std::optional<QString> m_idempotencyKey, m_payloadHash;
    QString m_keyContent;  // the exact lines and table the held key was made for
    bool m_submitting = false;
    bool m_sendUncertain = false;
    std::optional<QString> m_trackingToken;
    std::optional<QrRequestModel> m_order;
    Decimal m_orderTotal;
    std::optional<QString> m_orderTableName, m_pickupCode;
    ClockTimerPtr m_pollTimer;
    bool m_polling = false;
    int m_pollFailures = 0;
    bool m_connectionLost = false;
    bool m_cartBump = false;
    int m_columns = 0;
    // Pictures by address, kept across redraws so a rebuilt card shows its picture at once; an
    // address asked for once is never fetched again, a failed one keeps the card's gradient.
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_picturesAsked;

    QStackedWidget *m_stack = nullptr;
    QLineEdit *m_searchField = nullptr;
    QWidget *m_menuPage = nullptr;
    QVBoxLayout *m_menuBody = nullptr;
    QWidget *m_trackingPage = nullptr;
    QWidget *m_barrier = nullptr;
    QPointer<QWidget> m_cartBar;
    QPointer<QWidget> m_cartSheetContent;
    std::function<void()> m_refreshCartSheet;
    std::function<void()> m_headerRefresh;
};
