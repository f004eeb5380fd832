/*
 * Checks how JSON from the server is read into the request, channel, settings and response types,
 * and how some of them are written back. Requests are read leniently: missing or malformed values
 * fall back to defaults, and unusable list entries are dropped. Channels, settings and the
 * response envelope are stricter and throw QrReadError on the wrongly typed fields tried here. The
 * obj() helper turns each case's text into the JSON object that the readers take.
 */
#include <QtTest>

#include "modules/qr_order/models/qr_order_model.h"

#include <QJsonDocument>

using OptText = std::optional<QString>;
// Test columns hold QVariant values, and the optional keeps an absent input distinct from an empty
// one.
Q_DECLARE_METATYPE(OptText)

namespace {
// Cases write JSON with ' for " to stay readable.
QJsonObject obj(const QString &json) { return QJsonDocument::fromJson(json.toUtf8().replace('\'', '"')).object(); }
// A fixed time passed in as "now", so that the default for created_at can be compared exactly.
const QDateTime kNow = QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC);
}  // namespace

class TestQrOrderModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Many server spellings collapse into a few statuses; the rows cover absent, empty,
    // differently cased and unknown input.
    void status_data() {
        QTest::addColumn<OptText>("input");
        QTest::addColumn<QString>("status");
        QTest::newRow("none") << OptText{} << "submitted";
        QTest::newRow("empty") << OptText{""} << "submitted";
        QTest::newRow("pending staff") << OptText{"pending_staff"} << "submitted";
        QTest::newRow("customer submitted") << OptText{"CUSTOMER_SUBMITTED"} << "submitted";
        // Blanks are trimmed and case is ignored before matching: "  Processing " is compared as
        // "processing".
        QTest::newRow("Processing with blanks") << OptText{"  Processing "} << "claimed";
        QTest::newRow("awaiting payment") << OptText{"awaiting_payment"} << "claimed";
        QTest::newRow("ready for kitchen") << OptText{"ready_for_kitchen"} << "claimed";
        QTest::newRow("sent kitchen") << OptText{"SENT_KITCHEN"} << "sent_kitchen";
        QTest::newRow("rejected") << OptText{"rejected"} << "rejected";
        QTest::newRow("expired") << OptText{"expired"} << "expired";
        QTest::newRow("cancelled") << OptText{"cancelled"} << "cancelled";
        // An unknown word gives submitted, the same as no status at all, rather than an error.
        QTest::newRow("paid is not a status") << OptText{"paid"} << "submitted";
    }
    void status() {
        QFETCH(OptText, input);
        QFETCH(QString, status);
        QCOMPARE(QrStatus::normalize(input), status);
    }

    void channelType_data() {
        QTest::addColumn<OptText>("input");
        QTest::addColumn<QString>("type");
        QTest::newRow("none") << OptText{} << "TABLE_SHARED";
        QTest::newRow("counter lower case") << OptText{" counter "} << "COUNTER_TAKEAWAY";
        QTest::newRow("counter takeaway") << OptText{"counter_takeaway"} << "COUNTER_TAKEAWAY";
        // Only the counter spellings select takeaway; this word alone is unknown and falls to the
        // table default.
        QTest::newRow("takeaway alone") << OptText{"takeaway"} << "TABLE_SHARED";
    }
    void channelType() {
        QFETCH(OptText, input);
        QFETCH(QString, type);
        QCOMPARE(QrChannelType::normalize(input), type);
    }

    void readers_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("id from request_id") << "{'request_id':'r9'}" << "id" << "r9";
        // An empty string counts as missing, so the reader goes on to the next key, request_id.
        QTest::newRow("empty id falls through") << "{'id':'','request_id':'r9'}" << "id" << "r9";
        QTest::newRow("no id") << "{}" << "id" << "";
        QTest::newRow("type from channel_type") << "{'channel_type':'counter'}" << "type" << "COUNTER_TAKEAWAY";
        QTest::newRow("version as text") << "{'version':'7'}" << "version" << "7";
        // An unreadable version becomes 1, while an unreadable total further down becomes 0.
        QTest::newRow("version not a number") << "{'version':'bảy'}" << "version" << "1";
        QTest::newRow("version missing") << "{}" << "version" << "1";
        // The fraction is cut, not rounded: 3.9 gives 3, where rounding would give 4.
        QTest::newRow("version truncated") << "{'version':3.9}" << "version" << "3";
        QTest::newRow("total as text") << "{'total_amount':' 125000 '}" << "total" << "125000";
        QTest::newRow("total not a number") << "{'total_amount':'n/a'}" << "total" << "0";
        QTest::newRow("table label") << "{'table':{'label':'B5'}}" << "tableName" << "B5";
        QTest::newRow("empty table name falls through") << "{'table_name':'','table':{'name':'Bàn 2'}}" << "tableName" << "Bàn 2";
        // A number is accepted as an id and turned into text, so 12 is read as "12".
        QTest::newRow("numeric table id") << "{'table_id':12}" << "tableId" << "12";
        QTest::newRow("note from note") << "{'note':'ít cay'}" << "note" << "ít cay";
        QTest::newRow("status normalised") << "{'status':' Processing'}" << "status" << "claimed";
        QTest::newRow("empty created_at") << "{'created_at':''}" << "createdAt" << "none";
        QTest::newRow("created_at not a date") << "{'created_at':'hôm qua'}" << "createdAt" << "none";
        QTest::newRow("created_at in UTC") << "{'created_at':'2026-12-15T02:30:00Z'}" << "createdAt" << "2026-12-15T02:30:00.000Z";
        // 09:30 at +07:00 is 02:30 UTC, and the microseconds .123456 are cut to the milliseconds
        // .123.
        QTest::newRow("created_at with micros and offset")
            << "{'created_at':'2026-12-15T09:30:00.123456+07:00'}" << "createdAt" << "2026-12-15T02:30:00.123Z";
    }
    void readers() {
        QFETCH(QString, row);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const QrRequestModel r = QrRequestModel::fromMap(obj(row));
        QString got;
        // Maps the column's field name to a member. A name without a branch leaves got empty, so a
        // new field needs a branch here. The optional members print "none" when absent, which sets
        // them apart from an empty string.
        if (field == "id") got = r.id;
        else if (field == "type") got = r.type;
        else if (field == "version") got = QString::number(r.version);
        else if (field == "total") got = QString::number(r.totalAmount.toDouble(), 'f', 0);
        else if (field == "tableName") got = r.tableName.value_or("none");
        else if (field == "tableId") got = r.tableId.value_or("none");
        else if (field == "note") got = r.customerNote;
        else if (field == "status") got = r.status;
        else if (field == "createdAt") got = r.createdAt ? r.createdAt->toUTC().toString(Qt::ISODateWithMs) : "none";
        QCOMPARE(got, value);
    }

    void lines() {
        // Eight entries go in and seven lines come out, because the bare string is skipped; from
        // index 3 on, a line sits one place earlier than in the JSON. The triple backslashes leave
        // an escaped double quote in the JSON, which lets modifiers_json hold JSON as text.
        const QrRequestModel r = QrRequestModel::fromMap(obj("{'items':[{'unit_price':30,'quantity':2},{'unit_price':30,'quantity':2,'subtotal':null},{'unit_price':30,'quantity':2,'subtotal':'abc'},'not a line',{'unit_price':'15000','modifiers_json':'[{\\\"id\\\":\\\"t1\\\",\\\"name\\\":\\\"Trứng\\\"}]'},{'modifiers_json':'{\\\"id\\\":\\\"t1\\\"}'},{'modifiers_json':'không phải JSON'},{'modifiers_json':[{'id':'a'},'b',{'id':'c'}]}]}"));
        QCOMPARE(r.items.size(), 7);
        // A missing or null subtotal is worked out as unit price times quantity: 30 × 2 = 60.
        QCOMPARE(r.items[0].subtotal, Decimal(60));
        QCOMPARE(r.items[1].subtotal, Decimal(60));
        // Text that is no number reads as 0 instead of being worked out, yet toMap() writes 30 × 2
        // = 60 for the same line.
        QCOMPARE(r.items[2].subtotal, Decimal(0));
        QCOMPARE(r.items[2].toMap().value("subtotal").toDouble(), 60.0);
        // This is the entry after the skipped string: its missing quantity becomes 1 and its price
        // is read from text.
        QCOMPARE(r.items[3].quantity, qint64(1));
        QCOMPARE(r.items[3].unitPrice, Decimal(15000));
        // Modifiers sent as JSON text are parsed into the same list as modifiers sent as an array.
        QCOMPARE(r.items[3].modifiersJson.size(), 1);
        QCOMPARE(r.items[3].modifiersJson[0].value("name").toString(), QString("Trứng"));
        // Text holding a single object instead of a list, and text that does not parse, both give
        // no modifiers.
        QVERIFY(r.items[4].modifiersJson.isEmpty());
        QVERIFY(r.items[5].modifiersJson.isEmpty());
        // The bare 'b' is dropped, so c moves up to index 1.
        QCOMPARE(r.items[6].modifiersJson.size(), 2);
        QCOMPARE(r.items[6].modifiersJson[1].value("id").toString(), QString("c"));
    }

    void toMapKeysAndNulls() {
        const QrRequestModel r = QrRequestModel::fromMap(obj("{'id':'r1','status':'claimed','version':4}"));
        const QJsonObject m = r.toMap();
        // The written map has a fixed set of keys, whatever the row contained.
        QCOMPARE(m.size(), 19);
        // isNull() is false for a key that is not there, so this proves that table_id is written
        // as an explicit null.
        QVERIFY(m.value("table_id").isNull());
        QVERIFY(m.value("created_at").isNull());
        QCOMPARE(m.value("version").toInt(), 4);
        // Changing the version has to leave the other fields as they were; the id stands for them
        // here.
        QCOMPARE(r.copyWith(5).version, qint64(5));
        QCOMPARE(r.copyWith(5).id, QString("r1"));
        QVERIFY(r.isOpen());
        QVERIFY(!r.isPaid());
        QVERIFY(QrRequestModel::fromMap(obj("{'payment_status':'paid'}")).isPaid());
        // The payment status is compared exactly, unlike the request status, which ignores case.
        QVERIFY(!QrRequestModel::fromMap(obj("{'payment_status':'PAID'}")).isPaid());
        // A claimed request still counts as open; one sent to the kitchen no longer does.
        QVERIFY(!QrRequestModel::fromMap(obj("{'status':'sent_kitchen'}")).isOpen());
    }

    void titles_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("pickup");
        QTest::addColumn<QString>("title");
        QTest::newRow("table") << "{'table_name':' Bàn 3 '}" << "" << "Bàn 3";
        // A name made only of blanks counts as no table and gets the placeholder title.
        QTest::newRow("blank table") << "{'table_name':'  '}" << "" << "Chưa chọn bàn";
        QTest::newRow("counter Q01") << "{'type':'COUNTER_TAKEAWAY','pickup_code':'Q01'}" << "#Q01" << "Mang đi #Q01";
        // Blanks and all leading # signs are removed before one # is put back: " ##Q01 " becomes
        // Q01 and then #Q01.
        QTest::newRow("counter ##Q01 with blanks") << "{'type':'COUNTER_TAKEAWAY','pickup_code':' ##Q01 '}" << "#Q01" << "Mang đi #Q01";
        // Nothing is left once the # is removed, so no lone # may show in the code or the title.
        QTest::newRow("counter only #") << "{'type':'COUNTER_TAKEAWAY','pickup_code':'#'}" << "" << "Mang đi";
        QTest::newRow("counter no code") << "{'type':'COUNTER_TAKEAWAY'}" << "" << "Mang đi";
    }
    void titles() {
        QFETCH(QString, row);
        QFETCH(QString, pickup);
        QFETCH(QString, title);
        const QrRequestModel r = QrRequestModel::fromMap(obj(row));
        QCOMPARE(r.displayPickupCode(), pickup);
        QCOMPARE(r.displayTitle(), title);
    }

    void channel() {
        // With only an id and a code given, the checks below cover the defaults, including the
        // creation time taken from kNow.
        const QrChannelModel c = QrChannelModel::fromMap(obj("{'id':'c1','channel_code':'abc'}"), kNow);
        QVERIFY(c.isActive);
        QCOMPARE(c.paymentMode, QString("PAY_BEFORE_KITCHEN"));
        QCOMPARE(c.createdAt, kNow);
        QVERIFY(!c.isLocked());
        QVERIFY(!c.requireTicket);
        const QrChannelModel locked = QrChannelModel::fromMap(
            obj("{'channel_type':'COUNTER','locked_at':'2026-12-15T01:00:00Z','require_ticket':true}"), kNow);
        QVERIFY(locked.isLocked());
        QCOMPARE(locked.type, QString("COUNTER_TAKEAWAY"));
        QVERIFY(locked.requireTicket);
        // Wrong types throw here: the text 'true' is not taken for a boolean, nor the number 5 for
        // a code.
        QVERIFY_THROWS_EXCEPTION(QrReadError, QrChannelModel::fromMap(obj("{'is_active':'true'}"), kNow));
        QVERIFY_THROWS_EXCEPTION(QrReadError, QrChannelModel::fromMap(obj("{'channel_code':5}"), kNow));
    }

    void settings() {
        const QrOrderSettingsModel defaults;
        // A null value reads like a missing key, so the result equals a default-built object.
        QCOMPARE(QrOrderSettingsModel::fromMap(obj("{'custom_base_url':null}")), defaults);
        QCOMPARE(defaults.toMap().size(), 21);
        QCOMPARE(defaults.toMap().value("transfer_bank_bin").toString(), QString("970422"));
        QVERIFY_THROWS_EXCEPTION(QrReadError, QrOrderSettingsModel::fromMap(obj("{'is_table_enabled':'true'}")));
        // A number sent as text is refused here, although the request reader accepts one.
        QVERIFY_THROWS_EXCEPTION(QrReadError, QrOrderSettingsModel::fromMap(obj("{'counter_width_mm':'148'}")));
        // Fields no screen shows survive a read, a change of another field and a write.
        const QrOrderSettingsModel read = QrOrderSettingsModel::fromMap(
            obj("{'wifi_password':'matkhau123','counter_width_mm':100,'show_counter_notice':false}"));
        // copyWith() has to start from the object that was read; starting from defaults would lose
        // the password, the width of 100 and the false flag checked below.
        const QrOrderSettingsModel changed = read.copyWith(QStringLiteral("https://order.quan.vn"), {}, QStringLiteral("0123"), {});
        const QJsonObject written = changed.toMap();
        QCOMPARE(written.value("wifi_password").toString(), QString("matkhau123"));
        QCOMPARE(written.value("counter_width_mm").toDouble(), 100.0);
        QCOMPARE(written.value("show_counter_notice").toBool(), false);
        QCOMPARE(written.value("custom_base_url").toString(), QString("https://order.quan.vn"));
        QCOMPARE(written.value("transfer_bank_bin").toString(), QString("970422"));
        // Reading the written map back must give an equal object, which ties the keys and types of
        // toMap() and fromMap() together.
        QCOMPARE(QrOrderSettingsModel::fromMap(written), changed);
    }

    void envelope() {
        const auto read = [](const QJsonValue &v) { return v.toObject(); };
        // Without a data key, a successful response hands the whole map to the reader, so
        // tracking_token is found at the top level.
        const auto whole = QrRpcResponse<QJsonObject>::fromMap(obj("{'success':true,'tracking_token':'t'}"), read);
        QVERIFY(whole.success);
        QCOMPARE(whole.data->value("tracking_token").toString(), QString("t"));
        // Only a JSON boolean means success. The text 'true' counts as a failure and gets the
        // default code and message, yet the data that was sent is still kept.
        const auto textTrue = QrRpcResponse<QJsonObject>::fromMap(obj("{'success':'true','data':{}}"), read);
        QVERIFY(!textTrue.success);
        QCOMPARE(*textTrue.errorCode, QString("RPC_ERROR"));
        QCOMPARE(*textTrue.message, QString("Lỗi không xác định"));
        QVERIFY(textTrue.data.has_value());
        const auto bare = QrRpcResponse<QJsonObject>::fromMap(obj("{'success':false}"), read);
        QCOMPARE(*bare.errorCode, QString("RPC_ERROR"));
        // The whole map stands in for data only on success; a failure without a data key has none.
        QVERIFY(!bare.data.has_value());
        const auto coded = QrRpcResponse<QJsonObject>::fromMap(
            obj("{'success':false,'error_code':'TABLE_NOT_FOUND','message':'Không tìm thấy bàn'}"), read);
        QCOMPARE(*coded.errorCode, QString("TABLE_NOT_FOUND"));
        QCOMPARE(*coded.message, QString("Không tìm thấy bàn"));
        // A code of the wrong type throws and is not replaced by RPC_ERROR.
        QVERIFY_THROWS_EXCEPTION(QrReadError,
                                 QrRpcResponse<QJsonObject>::fromMap(obj("{'success':false,'error_code':7}"), read));
    }
};

QTEST_APPLESS_MAIN(TestQrOrderModel)
#include "test_qr_order_model.moc"
