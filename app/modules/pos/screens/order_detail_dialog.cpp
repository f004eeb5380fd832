#include "modules/pos/screens/order_detail_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock/clock.h"
#include "core/providers/container/provider_scope.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"
#include "core/utils/money_formatter.h"
#include "core/utils/server_time.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

const QString kMemberSelection = QStringLiteral("display_name, user_accounts(display_name)");
const QString kCashierFallback = QStringLiteral("Thu ngân");

// A column's text; numbers (an id written as a number) count too, null and absent do not.
std::optional<QString> textOf(const QJsonValue &value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    return std::nullopt;
}

// The text trimmed when something is left of it.
std::optional<QString> nonBlank(const std::optional<QString> &text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

std::optional<QString> nonBlankOf(const QJsonValue &value) { return nonBlank(textOf(value)); }

// A numeric column: numbers as they come, numeric texts read as numbers.
std::optional<double> numberOf(const QJsonValue &value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// The first of the columns that holds a number.
std::optional<double> firstNumber(const QJsonObject &row, std::initializer_list<const char *> columns) {
    for (const char *c : columns)
        if (const std::optional<double> n = numberOf(row.value(QLatin1String(c)))) return n;
    return std::nullopt;
}

// Every id column holds a UUID: anything else can match no row, so it is not sent.
bool isUuid(const QString &text) { return !QUuid::fromString(text).isNull(); }

// The first of the columns that holds an amount in đồng.
std::optional<Decimal> firstAmount(const QJsonObject &row, std::initializer_list<const char *> columns) {
    const std::optional<double> n = firstNumber(row, columns);
    return n ? Decimal::fromDouble(*n) : std::nullopt;
}

QString amount(Decimal value) { return fmtVnd(value.roundedTo(0)); }

// The name in a `store_members` row read with its account: the account's before the member's.
std::optional<QString> memberRowName(const QJsonObject &row) {
    if (const std::optional<QString> account = nonBlankOf(row.value(QStringLiteral("user_accounts")).toObject().value(
            QStringLiteral("display_name"))))
        return account;
    return nonBlankOf(row.value(QStringLiteral("display_name")));
}

QJsonArray rowsOf(const PostgrestResponse &r) {
    if (r.data.isArray()) return r.data.toArray();
    if (r.data.isObject()) return QJsonArray{r.data};
    return {};
}

}  // namespace

std::optional<QString> extractOrderNumber(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("MV-\\d{8}-\\d+"));
    const QRegularExpressionMatch m = pattern.match(*text);
    if (m.hasMatch()) return m.captured(0);
    if (text->startsWith(QStringLiteral("MV-"))) return text->trimmed();
    return std::nullopt;
}

QString formatPayMethod(const std::optional<QString> &method) {
    if (!method || method->isEmpty()) return QStringLiteral("Không rõ");
    const QString key = method->toLower();
    if (key == QStringLiteral("cash")) return QStringLiteral("Tiền mặt");
    if (key == QStringLiteral("transfer")) return QStringLiteral("Chuyển khoản");
    if (key == QStringLiteral("card")) return QStringLiteral("Thẻ POS");
    return *method;
}

// Loading ---------------------------------------------------------------------------------

QCoro::Task<std::optional<OrderDetailRecord>> OrderDetailLoader::load(QString orderNumber,
                                                                      std::optional<QString> id) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    const bool byId = id && !id->isEmpty();
    QJsonArray orders;
    std::optional<QJsonObject> settlement;
    if (!byId || isUuid(*id)) {
        PostgrestQuery q = client->from(QStringLiteral("orders"));
        q.select().eq(QStringLiteral("store_id"), storeId);
        if (byId) q.eq(QStringLiteral("id"), *id);
        else q.eq(QStringLiteral("order_number"), orderNumber);
        q.limit(1);
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        orders = rowsOf(r);
    }
    if (orders.isEmpty() && byId && isUuid(*id)) {
        PostgrestQuery q = client->from(QStringLiteral("payment_settlements"));
        q.select().eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), *id).limit(1);
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        const QJsonArray found = rowsOf(r);
        if (!found.isEmpty()) {
            settlement = found.first().toObject();
            const std::optional<QString> session = nonBlankOf(settlement->value(QStringLiteral("session_id")));
            QJsonArray orderIds;
            if (session) {
                PostgrestQuery links = client->from(QStringLiteral("ban_session_orders"));
                links.select(QStringLiteral("order_id"))
                    .eq(QStringLiteral("store_id"), storeId)
                    .eq(QStringLiteral("session_id"), *session);
                const PostgrestResponse lr = co_await links.execute();
                guard.require();
                for (const QJsonValue &row : rowsOf(lr))
                    if (const std::optional<QString> o = nonBlankOf(row.toObject().value(QStringLiteral("order_id"))))
                        orderIds.append(*o);
            }
            if (!orderIds.isEmpty()) {
                PostgrestQuery oq = client->from(QStringLiteral("orders"));
                oq.select().eq(QStringLiteral("store_id"), storeId).in(QStringLiteral("id"), orderIds);
                const PostgrestResponse or_ = co_await oq.execute();
                guard.require();
                orders = rowsOf(or_);
            }
        }
    }
    if (orders.isEmpty()) co_return std::nullopt;

    OrderDetailRecord record;
    record.order = orders.first().toObject();
    for (const QJsonValue &row : orders)
        if (const std::optional<QString> o = textOf(row.toObject().value(QStringLiteral("id")))) record.orderIds << *o;

    if (settlement) {
        const QJsonObject &s = *settlement;
        QStringList numbers;
        for (const QJsonValue &row : orders)
            if (const std::optional<QString> n = textOf(row.toObject().value(QStringLiteral("order_number"))))
                numbers << *n;
        QJsonObject &o = record.order;
        o.insert(QStringLiteral("order_number"), numbers.join(QStringLiteral(" + ")));
        o.insert(QStringLiteral("subtotal"), s.value(QStringLiteral("subtotal")));
        o.insert(QStringLiteral("discount"), s.value(QStringLiteral("discount")));
        o.insert(QStringLiteral("total"), s.value(QStringLiteral("total_amount")));
        o.insert(QStringLiteral("total_amount"), s.value(QStringLiteral("total_amount")));
        o.insert(QStringLiteral("payment_method"), s.value(QStringLiteral("payment_method")));
        o.insert(QStringLiteral("customer_id"), s.value(QStringLiteral("customer_id")));
        if (textOf(s.value(QStringLiteral("cashier_staff_id"))))
            o.insert(QStringLiteral("staff_id"), s.value(QStringLiteral("cashier_staff_id")));
        o.insert(QStringLiteral("created_at"), s.value(QStringLiteral("created_at")));
        record.sessionId = nonBlankOf(s.value(QStringLiteral("session_id")));
    }

    if (!record.orderIds.isEmpty()) {
        QJsonArray ids;
        for (const QString &o : record.orderIds) ids.append(o);
        PostgrestQuery q = client->from(QStringLiteral("order_items"));
        // product_name: the line's name when a writer filled only that twin.
        q.select(QStringLiteral("name, product_name, qty, quantity, unit_price, subtotal"))
            .eq(QStringLiteral("store_id"), storeId)
            .in(QStringLiteral("order_id"), ids);
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        record.items = rowsOf(r);
    }

    auto id2 = textOf(record.order.value(QStringLiteral("staff_id"))).value_or(QString());
    record.cashierName = co_await resolveEmployeeName(std::move(id2));
    guard.require();
    auto id3 = textOf(record.order.value(QStringLiteral("waiter_id"))).value_or(QString());
    record.waiterName = co_await resolveEmployeeName(std::move(id3));
    guard.require();
    record.fallbackName = co_await fallbackName(record.order, record.sessionId);
    guard.require();
    co_return record;
}

QCoro::Task<std::optional<QString>> OrderDetailLoader::resolveEmployeeName(QString id) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    const QString key = id.trimmed();
    if (key.isEmpty() || !isUuid(key)) co_return std::nullopt;
    if (const std::optional<QString> staff = co_await staffName(key)) co_return staff;
    guard.require();
    try {
        PostgrestQuery q = client->from(QStringLiteral("store_members"));
        const QString either = PostgrestQuery::condition(QStringLiteral("id"), QStringLiteral("eq"), key) +
                               QLatin1Char(',') +
                               PostgrestQuery::condition(QStringLiteral("user_id"), QStringLiteral("eq"), key);
        q.select(kMemberSelection).eq(QStringLiteral("store_id"), storeId).orFilter(either).limit(1);
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        const QJsonArray rows = rowsOf(r);
        if (!rows.isEmpty()) co_return memberRowName(rows.first().toObject());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[OrderDetail] member lookup err: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderDetailLoader::memberName(QString column, QString id) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    try {
        PostgrestQuery q = client->from(QStringLiteral("store_members"));
        q.select(kMemberSelection).eq(QStringLiteral("store_id"), storeId).eq(column, id).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        if (r.data.isObject()) co_return memberRowName(r.data.toObject());
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderDetailLoader::staffName(QString id) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    try {
        PostgrestQuery q = client->from(QStringLiteral("staff_members"));
        q.select(QStringLiteral("name")).eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("id"), id).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        if (r.data.isObject()) co_return nonBlankOf(r.data.toObject().value(QStringLiteral("name")));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderDetailLoader::accountName(QString id) const {
    SupabaseClient *client = &m_client;
    const AwaitGuard guard(client, this);
    try {
        // Readable only for members of the current store (and oneself): no other store's people.
        PostgrestQuery q = client->from(QStringLiteral("user_accounts"));
        q.select(QStringLiteral("display_name")).eq(QStringLiteral("id"), id).maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        if (r.data.isObject()) co_return nonBlankOf(r.data.toObject().value(QStringLiteral("display_name")));
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> OrderDetailLoader::sessionName(QString sessionId) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    try {
        PostgrestQuery q = client->from(QStringLiteral("ban_sessions"));
        q.select(QStringLiteral("id, waiter_id"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("id"), sessionId)
            .maybeSingle();
        const PostgrestResponse r = co_await q.execute();
        guard.require();
        if (!r.data.isObject()) co_return std::nullopt;
        if (const std::optional<QString> waiter = nonBlankOf(r.data.toObject().value(QStringLiteral("waiter_id")));
            waiter && isUuid(*waiter)) {
            const QString byId = QStringLiteral("id");
            if (const std::optional<QString> n = co_await memberName(byId, *waiter)) co_return n;
            guard.require();
            if (const std::optional<QString> n = co_await staffName(*waiter)) co_return n;
            guard.require();
        }
        PostgrestQuery items = client->from(QStringLiteral("ban_session_items"));
        items.select(QStringLiteral("added_by"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("session_id"), sessionId);
        const PostgrestResponse ir = co_await items.execute();
        guard.require();
        for (const QJsonValue &row : rowsOf(ir))
            if (const std::optional<QString> n = nonBlankOf(row.toObject().value(QStringLiteral("added_by")))) co_return n;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[OrderDetail] session lookup err: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QString> OrderDetailLoader::fallbackName(QJsonObject order, std::optional<QString> sessionId) const {
    SupabaseClient *client = &m_client;
    const QString storeId = m_storeId;
    const AwaitGuard guard(client, this);
    for (const char *column : {"waiter_name", "staff_name", "created_by_name", "cashier_name"})
        if (const std::optional<QString> n = nonBlankOf(order.value(QLatin1String(column)))) co_return *n;

    QStringList ids;
    for (const char *column : {"waiter_id", "staff_id", "created_by", "cashier_id", "user_id"})
        if (const std::optional<QString> v = nonBlankOf(order.value(QLatin1String(column))); v && !ids.contains(*v))
            ids << *v;
    const QString byId = QStringLiteral("id");
    const QString byUserId = QStringLiteral("user_id");
    for (const QString &id : ids) {
        if (!isUuid(id)) continue;
        if (const std::optional<QString> n = co_await memberName(byId, id)) co_return *n;
        guard.require();
        if (const std::optional<QString> n = co_await memberName(byUserId, id)) co_return *n;
        guard.require();
        if (const std::optional<QString> n = co_await staffName(id)) co_return *n;
        guard.require();
        if (const std::optional<QString> n = co_await accountName(id)) co_return *n;
        guard.require();
    }

    // The sale's own session only: the table's latest session may be a later party's.
    if (!sessionId) {
        if (const std::optional<QString> orderId = nonBlankOf(order.value(QStringLiteral("id"))); orderId && isUuid(*orderId)) {
            try {
                PostgrestQuery q = client->from(QStringLiteral("ban_session_orders"));
                q.select(QStringLiteral("session_id"))
                    .eq(QStringLiteral("store_id"), storeId)
                    .eq(QStringLiteral("order_id"), *orderId)
                    .limit(1);
                const PostgrestResponse r = co_await q.execute();
                guard.require();
                const QJsonArray rows = rowsOf(r);
                if (!rows.isEmpty()) sessionId = nonBlankOf(rows.first().toObject().value(QStringLiteral("session_id")));
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[OrderDetail] session lookup err: ") +
                                          errorText(std::current_exception());
            }
        }
    }
    if (sessionId && isUuid(*sessionId))
        if (const std::optional<QString> n = co_await sessionName(*sessionId)) co_return *n;
    co_return kCashierFallback;
}

// The dialog --------------------------------------------------------------------------------

namespace {

const QString kInk = QStringLiteral(THEME_ON_SURFACE);
const QString kMuted = QStringLiteral(THEME_DISCOUNT_MUTED_TEXT);
const QString kDiscountRed = QStringLiteral(THEME_DESTRUCTIVE);
const QString kGreen = QStringLiteral(THEME_POSITIVE);

QLabel *label(const QString &text, int pixelSize, const QString &style, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setStyleSheet(style);
    return l;
}

// At most two lines of `text` at the label's width, the rest cut with an ellipsis.
QString twoLinesOf(const QString &text, const QFontMetrics &metrics, int width) {
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) return text;
    QString first;
    int cut = 0;
    for (int i = 1; i <= text.size(); ++i) {
        if (metrics.horizontalAdvance(text.left(i)) > width) break;
        cut = i;
    }
    const int space = text.left(cut).lastIndexOf(QLatin1Char(' '));
    if (space > 0 && cut < text.size()) cut = space + 1;
    first = text.left(cut).trimmed();
    return first + QLatin1Char('\n') + metrics.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width);
}

}  // namespace

OrderDetailDialog::OrderDetailDialog(OrderDetailRecord record, QDateTime now, bool wide, int screenHeight, QWidget *parent)
    : QFrame(parent), m_record(std::move(record)), m_screenHeight(screenHeight) {
    setObjectName(QStringLiteral("OrderDetailDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#OrderDetailDialog { background: white; border-radius: 20px; }"
                                 "QLabel { background: transparent; color: %1; }")
                      .arg(kInk));
    const QJsonObject &o = m_record.order;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 12, 18);
    outer->setSpacing(10);
    auto *title = new QHBoxLayout;
    title->addWidget(label(QStringLiteral("Chi tiết đơn hàng"), 19, QStringLiteral("font-weight: bold;"), this), 1);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("orderDetailClose"));
    setButtonIcon(m_close, QStringLiteral("close"), QColor(kMuted), 22);
    m_close->setFlat(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(36, 36);
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->dismiss();
    });
    title->addWidget(m_close);
    outer->addLayout(title);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("orderDetailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("orderDetailBody"));
    body->setStyleSheet(QStringLiteral("#orderDetailBody { background: white; }"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Summary
    auto *summary = new QFrame(body);
    summary->setObjectName(QStringLiteral("orderDetailSummary"));
    summary->setStyleSheet(QStringLiteral("#orderDetailSummary { background: " THEME_PAGE_WARM "; border-radius: 12px; }"));
    auto *sumColumn = new QVBoxLayout(summary);
    sumColumn->setContentsMargins(14, 12, 14, 12);
    sumColumn->setSpacing(8);
    const std::optional<QDateTime> created = parseServerTime(textOf(o.value(QStringLiteral("created_at"))));
    addRow(summary, QStringLiteral("Số đơn:"), textOf(o.value(QStringLiteral("order_number"))).value_or(QString()));
    addRow(summary, QStringLiteral("Thời gian:"),
           created.value_or(now.toLocalTime()).toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    addRow(summary, QStringLiteral("Thu ngân thanh toán:"), m_record.shownCashier(), {}, true);
    if (m_record.waiterName) addRow(summary, QStringLiteral("Nhân viên phục vụ:"), *m_record.waiterName);
    if (const std::optional<QString> customer = textOf(o.value(QStringLiteral("customer_name")));
        customer && !customer->isEmpty())
        addRow(summary, QStringLiteral("Khách hàng:"), *customer);
    addRow(summary, QStringLiteral("Hình thức:"), formatPayMethod(textOf(o.value(QStringLiteral("payment_method")))));
    column->addWidget(summary);

    // Lines
    column->addWidget(label(QStringLiteral("Danh sách món:"), 15, QStringLiteral("font-weight: bold;"), body));
    auto *linesScroll = new QScrollArea(body);
    linesScroll->setObjectName(QStringLiteral("orderDetailLines"));
    linesScroll->setFrameShape(QFrame::NoFrame);
    linesScroll->setWidgetResizable(true);
    linesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *lines = new QWidget;
    lines->setObjectName(QStringLiteral("orderDetailLinesBody"));
    lines->setStyleSheet(QStringLiteral("#orderDetailLinesBody { background: white; }"));
    auto *linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(6);
    for (const QJsonValue &value : m_record.items) {
        const QJsonObject item = value.toObject();
        const QString name = nonBlankOf(item.value(QStringLiteral("name")))
                                 .value_or(nonBlankOf(item.value(QStringLiteral("product_name"))).value_or(QString()));
        const double qty = firstNumber(item, {"quantity", "qty"}).value_or(1.0);
        const QString qtyText = QStringLiteral("x") + QString::number(qint64(std::llround(qty)));
        const QString sub = amount(firstAmount(item, {"subtotal"}).value_or(Decimal()));
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel *n = label(name, 14, {}, lines);
        n->setWordWrap(true);
        row->addWidget(n, 1);
        row->addWidget(label(qtyText, 14, QStringLiteral("color: %1;").arg(kMuted), lines));
        QLabel *s = label(sub, 14, QStringLiteral("font-weight: bold;"), lines);
        s->setMinimumWidth(90);
        s->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(s);
        linesColumn->addLayout(row);
        m_lines << name + QStringLiteral(" | ") + qtyText + QStringLiteral(" | ") + sub;
    }
    linesColumn->addStretch(1);
    linesScroll->setWidget(lines);
    const int linesMax = int(screenHeight * (wide ? 0.45 : 0.30));
    linesScroll->setFixedHeight(qMin(lines->sizeHint().height(), linesMax));
    if (lines->sizeHint().height() > linesMax) linesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    else linesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(linesScroll);

    // Totals
    auto *totals = new QWidget(body);
    auto *totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(0, 4, 0, 0);
    totalsColumn->setSpacing(8);
    addRow(totals, QStringLiteral("Tạm tính:"), amount(firstAmount(o, {"subtotal"}).value_or(Decimal())));
    if (const std::optional<Decimal> discount = firstAmount(o, {"discount"}); discount && *discount > 0)
        addRow(totals, QStringLiteral("Giảm giá:"), QStringLiteral("-") + amount(*discount),
               QStringLiteral("color: %1;").arg(kDiscountRed));
    auto *divider = new QFrame(totals);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER_WARM ";"));
    totalsColumn->addWidget(divider);
    // The back end fills both twins; a row whose `total` was left at its default 0 or empty
    // still shows its amount.
    Decimal total = firstAmount(o, {"total"}).value_or(Decimal());
    if (total == 0) total = firstAmount(o, {"total_amount"}).value_or(Decimal());
    addRow(totals, QStringLiteral("Tổng thanh toán:"), amount(total),
           QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, STRONG)).arg(kGreen));
    column->addWidget(totals);

    // Note
    const std::optional<QString> note = textOf(o.value(QStringLiteral("note")));
    const bool hasNote = note && !note->trimmed().isEmpty();
    auto *noteBox = new QFrame(body);
    noteBox->setObjectName(QStringLiteral("orderDetailNote"));
    noteBox->setStyleSheet(QStringLiteral("#orderDetailNote { background: " THEME_CAUTION_TINT "; border-radius: 10px; }"));
    auto *noteColumn = new QVBoxLayout(noteBox);
    noteColumn->setContentsMargins(12, 10, 12, 10);
    m_note = label(QStringLiteral("Ghi chú: ") + (hasNote ? *note : QStringLiteral("Không có ghi chú")), 14,
                   QStringLiteral("color: " THEME_ORDER_NOTE_TEXT ";"), noteBox);
    m_note->setWordWrap(true);
    noteColumn->addWidget(m_note);
    column->addWidget(noteBox);
    column->addStretch(1);
}

void OrderDetailDialog::addRow(QWidget *box, const QString &text, const QString &value, const QString &valueStyle,
                               bool twoLines) {
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel *l = label(text, 14, QStringLiteral("color: %1;").arg(kMuted), box);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(l, 0, Qt::AlignTop);
    QLabel *v = label(value, 14, valueStyle.isEmpty() ? QStringLiteral("font-weight: bold;") : valueStyle, box);
    v->setAlignment(Qt::AlignRight | Qt::AlignTop);
    if (twoLines) {
        // The width left beside the label in a 400 px dialog; names longer than two lines are cut.
        v->setText(twoLinesOf(value, v->fontMetrics(), 200));
        v->setToolTip(value);
    }
    row->addWidget(v, 1);
    static_cast<QBoxLayout *>(box->layout())->addLayout(row);
    m_rows << qMakePair(text, v);
}

std::optional<QString> OrderDetailDialog::valueOf(const QString &text) const {
    for (const auto &[name, value] : m_rows)
        if (name == text) return value->text();
    return std::nullopt;
}

QStringList OrderDetailDialog::lineTexts() const { return m_lines; }

QString OrderDetailDialog::noteText() const { return m_note->text(); }

int OrderDetailDialog::heightForWidth(int width) const {
    const auto *scroll = findChild<QScrollArea *>(QStringLiteral("orderDetailScroll"));
    const QWidget *body = scroll ? scroll->widget() : nullptr;
    // Margins, the title row and its spacing, then the body at the width it gets.
    const int bodyWidth = width - 20 - 12;
    const int bodyHeight = !body ? 0 : body->hasHeightForWidth() ? body->heightForWidth(bodyWidth) : body->sizeHint().height();
    // The slack covers the scroll area's frame and the box layouts' rounding.
    return qMin(16 + 18 + 36 + 10 + bodyHeight + 32, int(m_screenHeight * 0.85));
}

QSize OrderDetailDialog::sizeHint() const { return QSize(400, heightForWidth(400)); }

// Opening ---------------------------------------------------------------------------------

QCoro::Task<void> showOrderDetailDialog(QWidget *context, QString orderNumber, std::optional<QString> id) {
    QPointer<QWidget> view(context);
    auto stillShown = [&view] { return view && view->isVisible(); };
    try {
        if (!view) co_return;
        AppServices &services = appServices(ProviderScope::of(view));
        SupabaseClient *client = services.client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        const AwaitGuard live(client);
        auto preferences = services.preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        live.require();
        if (!info.storeId || info.storeId->isEmpty()) throw AppException(QStringLiteral("Chưa xác định cửa hàng"));
        const OrderDetailLoader loader(*client, *info.storeId);
        std::optional<OrderDetailRecord> record = co_await loader.load(orderNumber, id);
        if (!stillShown()) co_return;
        if (!record) {
            SnackBar::show(view, QStringLiteral("Không tìm thấy đơn hàng \"") + orderNumber + QLatin1Char('"'),
                           SnackBar::Kind::Error);
            co_return;
        }
        const bool wide = Responsive::isTablet(view.data());
        const int height = view->window()->height();
        auto *dialog = new OrderDetailDialog(std::move(*record), Clock::now(), wide, height);
        BottomSheetHost::Options options;
        options.placement = BottomSheetHost::Placement::Center;
        options.dialogWidth = wide ? 520 : 400;
        BottomSheetHost::open(view, dialog, options);
    } catch (...) {
        if (stillShown())
            SnackBar::show(view, QStringLiteral("Lỗi tải chi tiết đơn hàng: ") + errorText(std::current_exception()),
                           SnackBar::Kind::Error);
    }
}
