// Purchase vouchers of the inventory repository: reads, the live history, and the writes, each
// of which is one server transaction or one row update.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>
#include <algorithm>

#include "core/clock/clock.h"
#include "core/repositories/no_store.h"
#include "core/utils/json_values.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

const QString kOrders = QStringLiteral("purchase_orders");
const QString kPurchaseItems = QStringLiteral("purchase_items");
const QString kBucket = QStringLiteral("invoices");
// Wait before each of the two reads that fallBack makes.
constexpr std::chrono::milliseconds kPollWait{5000};

QString failureText(const std::exception_ptr &e) { return errorText(e, ErrorForm::Full); }

// Vouchers with their lines embedded, each voucher's lines in the entered order: one request
// answers a whole page of the history. Only the columns the records read, which is most of the
// history's size.
PostgrestQuery &withVoucherLines(PostgrestQuery &query) {
    // The two orders name the embedded table, so they sort the lines inside a voucher and not the
    // vouchers; id settles lines that share a line_no.
    return query
        .select(QStringLiteral("id,po_number,supplier_id,supplier_name,status,total_amount,total_cost,note,created_at,"
                               "invoice_image_url,")
                + kPurchaseItems + QStringLiteral("(id,product_id,product_name,quantity,unit_cost,subtotal)"))
        .order(QStringLiteral("line_no"), true, std::nullopt, kPurchaseItems)
        .order(QStringLiteral("id"), true, std::nullopt, kPurchaseItems);
}

QList<PurchaseItemModel> voucherLines(const QJsonObject &row) {
    // A row without the embedded array gives an empty list here, not an error.
    const QJsonArray lines = row.value(kPurchaseItems).toArray();
    QList<PurchaseItemModel> out;
    out.reserve(lines.size());
    for (const QJsonValue &line : lines) out.append(PurchaseItemModel::fromMap(line.toObject()));
    return out;
}

// Orders by created_at and then id, both descending. The id makes the order total: without it,
// vouchers stored at the same moment could change places between two requests and be repeated or
// skipped at a page border.
QCoro::Task<PostgrestResponse> readOrderPage(SupabaseClient *client, QString storeId, int from, int to, bool count) {
    PostgrestQuery query = client->from(kOrders);
    withVoucherLines(query)
        .eq(QStringLiteral("store_id"), storeId)
        .order(QStringLiteral("created_at"), false)
        .order(QStringLiteral("id"), false)
        .range(from, to);
    if (count) query.count();
    co_return co_await query.execute();
}

// The strings come by value because a coroutine keeps a reference parameter as a reference, which
// could dangle once co_await suspends.
QCoro::Task<QJsonArray> readItemPage(SupabaseClient *client, QString poId, int from, int to) {
    PostgrestQuery query = client->from(kPurchaseItems);
    query.select(QStringLiteral("*")).eq(QStringLiteral("po_id"), poId).order(QStringLiteral("line_no"), true)
        .order(QStringLiteral("id"), true).range(from, to);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

QCoro::Task<QJsonArray> readAllOrders(SupabaseClient *client, QString storeId) {
    // The lambda is a plain function and no coroutine: it copies client and storeId into
    // readOrderPage's own parameters, so a suspended page read does not depend on the lambda's
    // captures.
    CountedPageFetch page = [client, storeId](int from, int to, bool count) {
        return readOrderPage(client, storeId, from, to, count);
    };
    co_return co_await fetchCountedPages(std::move(page));
}

// Newest first by the stored text, each voucher with its group of lines.
QList<PurchaseOrderModel> vouchersOf(const QJsonArray &rows) {
    QList<PurchaseOrderModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        out.append(PurchaseOrderModel::fromMap(row, voucherLines(row)));
    }
    // Stable, so vouchers with an equal createdAt stay in the order the rows came in, which
    // readOrderPage makes id descending.
    std::stable_sort(out.begin(), out.end(),
                     [](const PurchaseOrderModel &a, const PurchaseOrderModel &b) { return a.createdAt > b.createdAt; });
    return out;
}

// Gives back the stored object's public address. An unreadable photo throws before a request is
// made, and the two callers treat a failure differently: createPurchaseOrder logs it and saves
// without a photo, while updatePurchaseOrderInfo lets it end the edit.
QCoro::Task<QString> uploadInvoice(SupabaseClient *client, QString objectPath, QString localPath) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Không đọc được ảnh: ") + localPath);
    const QByteArray bytes = file.readAll();
    const QString extension = objectPath.section(QLatin1Char('.'), -1);
    const QString contentType = invoiceContentType(extension);
    qDebug().noquote() << QStringLiteral("[KhoRepo] Uploading invoice: ") + objectPath + QStringLiteral(" (") + contentType
                              + QStringLiteral(", ") + QString::number(bytes.size()) + QStringLiteral(" bytes)");
    StorageBucket bucket = client->storage().from(kBucket);
    // Writes need the store's token, which the table interface carries.
    const QString authorization = client->restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
    const QString cacheControl = QStringLiteral("3600");
    co_await bucket.upload(objectPath, bytes, contentType, true, cacheControl);
    co_return bucket.getPublicUrl(objectPath);
}

// Store s1, name p1 and local file a.PNG give purchase-invoices/s1/p1.png. The path depends on
// nothing else, so a second upload for the same voucher with the same image type goes to the same
// object.
QString invoiceObjectPath(const QString &storeId, const QString &name, const QString &localPath) {
    return QStringLiteral("purchase-invoices/") + storeId + u'/' + name + u'.' + invoiceExtension(localPath);
}

// Tells a request whose outcome is unknown from one that was refused. A transport error, status 0
// or 502 and above count as unknown, and the write may still have happened; a 400 or a 500 counts
// as an answer, as does an AppException thrown by answerOf.
bool isLostAnswer(const std::exception_ptr &e) {
    try {
        std::rethrow_exception(e);
    } catch (const HttpClientException &) {
        return true;
    } catch (const PostgrestException &p) {
        // The gateway's own answers when the request never reached an end.
        return p.statusCode() == 0 || p.statusCode() >= 502;
    } catch (...) {
        return false;
    }
}

// The server functions report a refusal inside an otherwise normal response, so the success flag
// has to be checked. Only a JSON true passes: a missing flag, the text "true" or a body that is no
// object throws, with the server's message if it sent one and the fallback otherwise.
QJsonObject answerOf(const PostgrestResponse &response, const QString &fallback) {
    const QJsonObject answer = response.data.toObject();
    if (answer.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString message = answer.value(QStringLiteral("message")).toString();
        throw AppException(message.isEmpty() ? fallback : message);
    }
    return answer;
}

// The live history of one store: one emission at a time, each the store's rows with their lines.
class OrderWatch : public std::enable_shared_from_this<OrderWatch> {
public:
    using Handlers = Stream<QList<PurchaseOrderModel>>::Handlers;
    OrderWatch(std::shared_ptr<CoreProductRepository> products, std::shared_ptr<Handlers> handlers)
        : m_products(std::move(products)), m_handlers(std::move(handlers)) {}

    // Static with a shared pointer by value, so the coroutine's frame keeps the watch alive across
    // the await even if the listener lets go meanwhile.
    static QCoro::Task<> start(std::shared_ptr<OrderWatch> self) {
        const QString storeId = co_await self->m_products->readStoreId();
        // The listener may have cancelled while the store id was being read; nothing may be
        // emitted or opened after that.
        if (self->m_cancelled) co_return;
        if (storeId.isEmpty()) {
            // Without a store the listener gets one empty list and then the end of the stream, and
            // no channel or timer is made.
            auto h = self->m_handlers;
            if (h->onData) h->onData({});
            if (h->onDone) h->onDone();
            co_return;
        }
        self->m_storeId = storeId;
        try {
            self->m_client = &self->m_products->clientForStore(storeId);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[RobustStream] Initial fetch err on ") + kOrders + QStringLiteral(": ")
                                      + failureText(std::current_exception());
            // No client yet is not final: the timers lead to run and subscribe, and both look the
            // client up again while m_client is null.
            self->fallBack();
            co_return;
        }
        // Set before emitFresh, because run takes the flag on its first pass, which can start
        // inside that call.
        self->m_initial = true;
        self->emitFresh();
        self->subscribe();
    }

    // The flag goes up first, since a suspended run and late callbacks check it when they wake.
    // The timers and the channel go next, so neither starts new work for a listener that has left.
    void cancel() {
        m_cancelled = true;
        for (ClockTimerPtr &t : m_timers)
            if (t) t->cancel();
        m_timers.clear();
        if (auto channel = std::exchange(m_channel, nullptr); channel && m_client) removeQuietly(m_client, channel);
    }

private:
    // Works on its own copies of the client pointer and the channel, so it can finish after the
    // watch is gone. Errors are swallowed because the watch has already let go of the channel and
    // nobody waits for the result.
    static QCoro::Task<> removeQuietly(SupabaseClient *client, RealtimeChannelPtr channel) {
        try {
            co_await client->removeChannel(std::move(channel));
        } catch (...) {
        }
    }

    // Asks for a fresh read without starting a second loop. If run is busy, the flag makes it go
    // round once more, so a burst of ten changes during one read costs one further read and not
    // ten.
    void emitFresh() {
        m_pending = true;
        if (!m_running) run(shared_from_this());
    }

    static QCoro::Task<> run(std::shared_ptr<OrderWatch> self) {
        self->m_running = true;
        while (self->m_pending && !self->m_cancelled) {
            // Cleared before the read, not after it: a change that arrives during the read sets it
            // again, and that change would otherwise be lost.
            self->m_pending = false;
            const bool initial = std::exchange(self->m_initial, false);
            QJsonArray rows;
            try {
                if (!self->m_client) self->m_client = &self->m_products->clientForStore(self->m_storeId);
                rows = co_await readAllOrders(self->m_client, self->m_storeId);
            } catch (...) {
                if (initial)
                    qDebug().noquote() << QStringLiteral("[RobustStream] Initial fetch err on ") + kOrders + QStringLiteral(": ")
                                              + failureText(std::current_exception());
                // A failed read is not passed to the listener, who keeps the list already shown.
                // The loop condition then decides whether a request made meanwhile needs another
                // read.
                continue;
            }
            if (self->m_cancelled) break;
            std::exception_ptr failure;
            QList<PurchaseOrderModel> list;
            try {
                list = vouchersOf(rows);
            } catch (...) {
                // Rows that were read but cannot be turned into vouchers do reach the listener, as
                // an error, unlike a failed read.
                failure = std::current_exception();
            }
            if (self->m_cancelled) break;
            // A local copy keeps the handlers alive for the length of the call, whatever the
            // listener does inside it.
            auto h = self->m_handlers;
            if (failure) {
                if (h->onError) h->onError(failure);
            } else if (h->onData) {
                h->onData(list);
            }
        }
        self->m_running = false;
    }

    void subscribe() {
        if (m_cancelled) return;
        try {
            if (!m_client) m_client = &m_products->clientForStore(m_storeId);
            // The counter gives every new channel a name of its own, so a fresh subscription does
            // not collide with the one still being removed: the first for store s1 is
            // purchase_orders_s1_1, the next purchase_orders_s1_2.
            auto channel = m_client->channel(QStringLiteral("purchase_orders_%1_%2").arg(m_storeId).arg(++m_channels));
            // The callbacks hold the watch weakly. The watch owns the channel, so strong pointers
            // in the channel's callbacks would form a cycle and keep both alive.
            std::weak_ptr<OrderWatch> weak = weak_from_this();
            channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), kOrders,
                                       QStringLiteral("store_id=eq.") + m_storeId, [weak](const QJsonObject &) {
                                           if (auto s = weak.lock(); s && !s->m_cancelled) s->emitFresh();
                                       });
            // Stored before subscribe is called, because onStatus ignores a report from a channel
            // that is not the current one, and a report may come during the call itself.
            m_channel = channel;
            // Serves as an identity to compare in onStatus and is not dereferenced there.
            RealtimeChannel *mine = channel.get();
            channel->subscribe([weak, mine](RealtimeSubscribeStatus status, const QString &error) {
                if (auto s = weak.lock()) s->onStatus(mine, status, error);
            });
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[RobustStream] Realtime err on ") + kOrders + QStringLiteral(": ")
                                      + failureText(std::current_exception()) + QStringLiteral(". Falling back to poll 10s.");
            fallBack();
        }
    }

    void onStatus(RealtimeChannel *channel, RealtimeSubscribeStatus status, const QString &error) {
        // Drops late reports from a channel that has been replaced or removed; acting on one would
        // tear down its successor.
        if (m_cancelled || !m_channel || m_channel.get() != channel) return;
        if (status == RealtimeSubscribeStatus::Subscribed) return;
        // The member is emptied before the removal starts, so a closing report caused by the
        // removal itself finds no current channel and stops at the check above.
        auto old = std::exchange(m_channel, nullptr);
        removeQuietly(m_client, old);
        // A closed channel is replaced at once under a new name, while any other failure goes to
        // the timed reads first.
        if (status == RealtimeSubscribeStatus::Closed) {
            subscribe();
            return;
        }
        qDebug().noquote() << QStringLiteral("[RobustStream] Realtime err on ") + kOrders + QStringLiteral(": ") + error
                                  + QStringLiteral(". Falling back to poll 10s.");
        fallBack();
    }

    // Two fresh lists 5 s apart, then realtime again.
    void fallBack() {
        std::weak_ptr<OrderWatch> weak = weak_from_this();
        // The first timer replaces the list and the second is appended to it, so cancel can reach
        // whichever is pending. With the 5 second wait, a channel lost at 0 s gives reads at 5 s
        // and 10 s, and the new subscription follows the second read.
        m_timers = {Clock::singleShot(kPollWait, [weak] {
            auto s = weak.lock();
            if (!s || s->m_cancelled) return;
            s->emitFresh();
            s->m_timers.append(Clock::singleShot(kPollWait, [weak] {
                auto s2 = weak.lock();
                if (!s2 || s2->m_cancelled) return;
                s2->m_timers.clear();
                s2->emitFresh();
                s2->subscribe();
            }));
        })};
    }

    std::shared_ptr<CoreProductRepository> m_products;
    std::shared_ptr<Handlers> m_handlers;
    QString m_storeId;
    // Null until the client has been found; run and subscribe then look it up themselves.
    SupabaseClient *m_client = nullptr;
    // The current channel, or null while the timers do the reading.
    RealtimeChannelPtr m_channel;
    QList<ClockTimerPtr> m_timers;
    int m_channels = 0;
    bool m_cancelled = false;
    // True while run's loop is going, which keeps emissions one at a time.
    bool m_running = false;
    // A read has been asked for and not yet begun.
    bool m_pending = false;
    // True until the first read begins; it decides whether a failure is logged as the initial one.
    bool m_initial = false;
};

}  // namespace

// A voucher dated 5 March 2025 whose id starts with a1b2 gets PO-250305-A1B2. The day is the local
// one, so the number matches the date the user sees.
QString purchaseOrderNumber(const QDateTime &date, const QString &poId) {
    return QStringLiteral("PO-") + date.toLocalTime().toString(QStringLiteral("yyMMdd")) + u'-' + poId.left(4).toUpper();
}

// Reduces a path to one of three image types: photo.PNG gives png, photo.webp?t=5 gives webp, and
// jpg, an unknown type or no extension gives jpeg.
QString invoiceExtension(const QString &path) {
    QString ext = path.section(QLatin1Char('.'), -1);
    // section returns the whole text when there is no dot, so a file named just png would
    // otherwise pass as having that extension.
    if (!path.contains(u'.')) ext.clear();
    ext = ext.section(QLatin1Char('?'), 0, 0).toLower();
    if (ext == QLatin1String("jpeg") || ext == QLatin1String("png") || ext == QLatin1String("webp")) return ext;
    return QStringLiteral("jpeg");
}

QString invoiceContentType(const QString &extension) {
    if (extension == QLatin1String("png")) return QStringLiteral("image/png");
    if (extension == QLatin1String("webp")) return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

// Gives an unchanged draft the same id again, so a repeated attempt names the same voucher and
// createPurchaseOrder can look it up by that id. Any change to the draft makes a new id. One draft
// is remembered: asking for A, then B, then A again gives A a second id.
QString PurchaseOrderKeeper::idFor(const PurchaseOrderDraft &draft) {
    if (m_last && m_last->first == draft) return m_last->second;
    m_last = std::make_pair(draft, m_newId());
    return m_last->second;
}

QCoro::Task<QList<PurchaseItemModel>> KhoRepository::getPurchaseItems(QString poId) const {
    // Copied before the first await: the coroutine then needs no member of the repository, which
    // may be gone when it resumes.
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    SupabaseClient *client = &products->clientForStore(storeId);
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, poId](int from, int to) {
        return readItemPage(client, poId, from, to);
    };
    const QJsonArray rows = co_await fetchAllPages(std::move(page));
    QList<PurchaseItemModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) out.append(PurchaseItemModel::fromMap(row.toObject()));
    co_return out;
}

// A voucher that does not exist and a failed read both come back as nullopt, and only the log
// tells them apart, so a caller must not take an empty answer as proof of absence.
QCoro::Task<std::optional<PurchaseOrderModel>> KhoRepository::fetchPurchaseOrderById(QString poId) const {
    auto products = m_products;
    QString failure;
    try {
        const QString storeId = co_await products->readStoreId();
        SupabaseClient &client = products->clientForStore(storeId);
        PostgrestQuery query = client.from(kOrders);
        withVoucherLines(query).eq(QStringLiteral("id"), poId).maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        if (!response.data.isObject()) co_return std::nullopt;
        const QJsonObject row = response.data.toObject();
        co_return PurchaseOrderModel::fromMap(row, voucherLines(row));
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    qDebug().noquote() << QStringLiteral("[KhoRepo] fetchPurchaseOrderById error: ") + failure;
    co_return std::nullopt;
}

Stream<QList<PurchaseOrderModel>> KhoRepository::watchPurchaseOrders() const {
    auto products = m_products;
    using Out = Stream<QList<PurchaseOrderModel>>;
    // Captures the product repository and not this, so the stream can outlive the KhoRepository
    // that made it. Each listener gets a watch of its own, with its own reads and channel.
    return Out([products](std::shared_ptr<Out::Handlers> h) -> std::function<void()> {
        auto watch = std::make_shared<OrderWatch>(products, h);
        OrderWatch::start(watch);
        // This function holds the strong pointer that keeps the watch alive between events; the
        // channel and timer callbacks hold weak ones.
        return [watch] { watch->cancel(); };
    });
}

// Uploads the photo, then stores the voucher and its lines in one server call. The caller supplies
// poId, which is what makes it possible to find out afterwards whether a call without an answer
// did store the voucher.
QCoro::Task<QString> KhoRepository::createPurchaseOrder(QString poId, PurchaseOrderDraft draft) const {
    const AwaitGuard owner(this);
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient *client = &products->clientForStore(storeId);
    const AwaitGuard guard(client);
    const QString number = purchaseOrderNumber(draft.date, poId);
    std::optional<QString> invoiceUrl;
    // The upload comes first because its address is one of the call's parameters. A failed upload
    // leaves the address empty and the voucher is saved all the same: the photo is optional, the
    // stock entry is not.
    if (draft.invoicePath) {
        try {
            const QString objectPath = invoiceObjectPath(storeId, poId, *draft.invoicePath);
            const QString localPath = *draft.invoicePath;
            invoiceUrl = co_await uploadInvoice(client, objectPath, localPath);
            qDebug().noquote() << QStringLiteral("[KhoRepo] Invoice URL: ") + *invoiceUrl;
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[KhoRepo] ⚠️ Invoice upload failed: ") + failureText(std::current_exception());
        }
    }
    QJsonArray lines;
    for (const PurchaseOrderLine &line : draft.lines)
        lines.append(QJsonObject{{QStringLiteral("product_id"), line.productId},
                                 {QStringLiteral("product_name"), line.productName},
                                 {QStringLiteral("quantity"), line.quantity.toJson()},
                                 {QStringLiteral("unit_cost"), line.unitCost.toJson()}});
    // The time is sent in UTC while the number uses the local day, so the two can show different
    // dates: 01:00 on 6 March at UTC+7 is sent as 18:00 on 5 March, under a number with 0306.
    const QJsonObject params{
        {QStringLiteral("p_store_id"), storeId},
        {QStringLiteral("p_po_id"), poId},
        {QStringLiteral("p_po_number"), number},
        {QStringLiteral("p_created_at"), draft.date.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("p_fund_type"), draft.fundType},
        {QStringLiteral("p_supplier_id"), textOrNull(draft.supplierId)},
        {QStringLiteral("p_supplier_name"), draft.supplierName.value_or(QString())},
        {QStringLiteral("p_note"), textOrNull(draft.note)},
        {QStringLiteral("p_invoice_image_url"), textOrNull(invoiceUrl)},
        {QStringLiteral("p_lines"), lines}};
    // The exception is kept for later because co_await is not allowed inside a catch block, and
    // the lookup below has to wait.
    std::exception_ptr failure;
    try {
        guard.require();
        PostgrestQuery call = client->rpc(QStringLiteral("create_purchase_order_v1"), params);
        const PostgrestResponse response = co_await call.execute();
        answerOf(response, QStringLiteral("Tạo phiếu nhập thất bại"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A refusal is final and goes straight to the caller; looking the voucher up makes sense
        // only when the outcome is unknown.
        if (!isLostAnswer(failure)) std::rethrow_exception(failure);
        // The voucher may be stored with its answer lost on the way back; a repository gone
        // meanwhile cannot look.
        if (!owner) std::rethrow_exception(failure);
        const std::optional<PurchaseOrderModel> stored = co_await fetchPurchaseOrderById(poId);
        // The lookup can fail too and then also gives nullopt, so the caller sees the first error,
        // not the lookup's.
        if (!stored) std::rethrow_exception(failure);
    }
    // Reached after a normal answer and after a voucher found by the lookup, so both refresh
    // whoever listens for this store's data.
    products->notifyDataChanged(storeId);
    co_return poId;
}

// Cancelling a voucher that is already cancelled counts as success: it is logged and the listeners
// are told as usual. A refusal throws in answerOf, before anyone is notified.
QCoro::Task<> KhoRepository::cancelPurchaseOrder(QString poId, std::optional<QString> reason) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = products->clientForStore(storeId);
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_po_id"), poId},
                             {QStringLiteral("p_reason"), textOrNull(reason)}};
    PostgrestQuery call = client.rpc(QStringLiteral("cancel_purchase_order_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    const QJsonObject answer = answerOf(response, QStringLiteral("Huỷ phiếu nhập thất bại"));
    if (answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("already_cancelled")).toBool())
        qDebug().noquote() << QStringLiteral("[Kho] cancelPurchaseOrder: PO ") + poId + QStringLiteral(" đã cancelled, bỏ qua");
    products->notifyDataChanged(storeId);
}

QCoro::Task<std::optional<QString>> KhoRepository::updatePurchaseOrderInfo(QString poId, std::optional<QString> currentUrl,
                                                                           std::optional<QString> newPhotoPath,
                                                                           std::optional<QString> note,
                                                                           QString supplierName) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient *client = &products->clientForStore(storeId);
    const AwaitGuard guard(client);
    // The address is written with every edit, so the caller has to pass the present one to keep it
    // when there is no new photo.
    std::optional<QString> url = currentUrl;
    if (newPhotoPath) {
        const QString objectPath = invoiceObjectPath(storeId, poId + QStringLiteral("-edit"), *newPhotoPath);
        const QString publicUrl = co_await uploadInvoice(client, objectPath, *newPhotoPath);
        // A second edited photo of the same type has the same object path. The time makes the
        // address differ from the last one, so an image cache keyed by address does not go on
        // showing the old picture.
        url = publicUrl + QStringLiteral("?t=") + QString::number(Clock::nowMs());
        qDebug().noquote() << QStringLiteral("[KhoRepo] ✅ Invoice image uploaded: ") + objectPath;
    }
    // The upload may have taken long, so the client is checked again before it is used.
    guard.require();
    PostgrestQuery update = client->from(kOrders);
    // The link to a supplier record is cleared with every edit, and the name is kept as plain
    // text. Asking for the changed rows back is what lets the check below notice that none was
    // written.
    update.update(QJsonObject{{QStringLiteral("note"), textOrNull(note)},
                              {QStringLiteral("supplier_name"), supplierName},
                              {QStringLiteral("supplier_id"), QJsonValue(QJsonValue::Null)},
                              {QStringLiteral("invoice_image_url"), textOrNull(url)}},
                  PostgrestQuery::Returning::Representation)
        .eq(QStringLiteral("id"), poId);
    const PostgrestResponse response = co_await update.execute();
    // A write the back end's rules leave without a row is a failure, not a save.
    if (response.data.toArray().isEmpty()) throw AppException(QStringLiteral("Không lưu được phiếu nhập"));
    co_return url;
}

// Marks the supplier as deleted and keeps the row. The changed rows are asked for because an
// update that matches nothing is not an error to the server; an empty list is therefore thrown as
// a failure here.
QCoro::Task<> KhoRepository::deleteSupplier(QString id) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = products->clientForStore(storeId);
    PostgrestQuery update = client.from(QStringLiteral("suppliers"));
    update.update(QJsonObject{{QStringLiteral("is_deleted"), true}}, PostgrestQuery::Returning::Representation)
        .eq(QStringLiteral("id"), id);
    const PostgrestResponse response = co_await update.execute();
    if (response.data.toArray().isEmpty()) throw AppException(QStringLiteral("Không xoá được nhà cung cấp"));
}
