/*
 * Checks which text a user sees for an error code and an optional server message. One data-driven
 * test covers chosen codes and the fallbacks: a code in the table uses the table's text, an
 * unknown code uses the server message, and the generic text comes last. A second test walks the
 * whole table by index, so a row that the chosen cases leave out is still checked.
 */
#include <QtTest>

#include "modules/qr_order/services/qr_error_code.h"

#include <QSet>

using OptText = std::optional<QString>;
// Lets the optional travel through a test column, which keeps a missing server message apart from
// an empty one.
Q_DECLARE_METATYPE(OptText)

class TestQrErrorCode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void message_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<OptText>("server");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first row") << "INVALID_QR" << OptText{} << "Mã QR không hợp lệ hoặc đã bị vô hiệu hóa.";
        QTest::newRow("quotes inside the message")
            << "LOCKED_NEEDS_NEW_CODE" << OptText{}
            << "Kênh QR đang bị khoá do có người quét phá. Hãy bấm \"Tạo mã QR mới\" rồi in lại mã.";
        // The table's text wins over whatever the server sent, so "stale row v3" must not reach
        // the user.
        QTest::newRow("server message ignored for a table code")
            << "VERSION_CONFLICT" << OptText{"stale row v3"}
            << "Đơn hàng đã được cập nhật bởi thiết bị khác. Vui lòng tải lại.";
        QTest::newRow("empty server message ignored for a table code")
            << "RATE_LIMITED" << OptText{""} << "Bạn thao tác quá nhanh. Vui lòng thử lại sau ít phút.";
        QTest::newRow("transport code of the repository")
            << "NETWORK_ERROR" << OptText{"Mất kết nối"} << "Lỗi kết nối mạng. Vui lòng kiểm tra internet.";
        QTest::newRow("settlement code") << "FINANCIAL_QUOTE_CHANGED" << OptText{}
                                         << "Số tiền giảm giá trên hóa đơn đã thay đổi. Vui lòng xác nhận lại số "
                                            "tiền trước khi thanh toán.";
        QTest::newRow("coupon value") << "INVALID_COUPON_VALUE" << OptText{} << "Thông tin mã giảm giá không hợp lệ.";
        // Two codes may share one text; the table walk below requires only the codes to be unique.
        QTest::newRow("coupon type shares it") << "INVALID_COUPON_TYPE" << OptText{} << "Thông tin mã giảm giá không hợp lệ.";
        QTest::newRow("schema outdated")
            << "SERVER_SCHEMA_OUTDATED" << OptText{}
            << "Máy chủ chưa được cập nhật tính năng này. Chưa ghi nhận thao tác nào; vui lòng báo quản lý kỹ thuật.";
        QTest::newRow("last row") << "CHECKOUT_IN_PROGRESS" << OptText{} << "Bàn này đang được xử lý thanh toán. Vui lòng chờ.";
        QTest::newRow("unknown code, server message kept")
            << "INVALID_ITEMS" << OptText{"Có món hoặc số lượng không hợp lệ"} << "Có món hoặc số lượng không hợp lệ";
        QTest::newRow("unknown code, no message") << "SOMETHING" << OptText{} << "Đã xảy ra lỗi. Vui lòng thử lại!";
        // An empty message still counts as a message and is shown as it is; only an absent one
        // brings the generic text.
        QTest::newRow("unknown code, empty message") << "SOMETHING" << OptText{""} << "";
        QTest::newRow("no code at all") << "" << OptText{} << "Đã xảy ra lỗi. Vui lòng thử lại!";
        // Lookup is exact: the upper-case form is in the table, but this one is unknown and so
        // shows the server message.
        QTest::newRow("lower case is outside the table") << "version_conflict" << OptText{"từ máy chủ"} << "từ máy chủ";
        QTest::newRow("surrounding blanks are outside the table") << " RPC_ERROR" << OptText{} << "Đã xảy ra lỗi. Vui lòng thử lại!";
    }
    void message() {
        QFETCH(QString, code);
        QFETCH(OptText, server);
        QFETCH(QString, shown);
        QCOMPARE(QrErrorCode::toUserMessage(code, server), shown);
    }

    // Every code of the table has its own fixed text, never the generic fallback nor the server's.
    void everyCodeIsKnownAndDistinct() {
        // Adding or removing a table row means changing this number and the out-of-range index
        // below.
        QCOMPARE(QrErrorCode::count(), 44);
        QSet<QString> codes;
        for (int i = 0; i < QrErrorCode::count(); ++i) {
            const QString code = QrErrorCode::codeAt(i);
            // Looking the code up before inserting it is what catches a duplicate.
            QVERIFY2(!code.isEmpty() && !codes.contains(code), qPrintable(code));
            codes.insert(code);
            // The marker text can come back only if the lookup missed and the server message was
            // used.
            const QString shown = QrErrorCode::toUserMessage(code, QStringLiteral("SERVER TEXT"));
            QVERIFY2(shown != QLatin1String("SERVER TEXT") && !shown.isEmpty(), qPrintable(code));
            QVERIFY2(shown != QStringLiteral("Đã xảy ra lỗi. Vui lòng thử lại!"), qPrintable(code));
        }
        // Valid indexes run from 0 to 43; the first one past the end and a negative one both give
        // an empty code.
        QVERIFY(QrErrorCode::codeAt(44).isEmpty());
        QVERIFY(QrErrorCode::codeAt(-1).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestQrErrorCode)
#include "test_qr_error_code.moc"
