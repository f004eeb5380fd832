/*
 * Turns the error codes of QR ordering into Vietnamese messages for the user, all from one
 * constant table. toUserMessage looks a code up there and falls back to the server's text, then to
 * a general sentence. count and codeAt walk the same table by index, so a row added to it is at
 * once visible to all three functions.
 */
#include "modules/qr_order/services/qr_error_code.h"

#include <array>
#include <utility>

namespace {

// Both pointers refer to string literals, so the rows own nothing and the table can be built at
// compile time.
struct Row {
    const char *code;
    const char *message;
};

// The size must be changed together with the rows. More rows than the size do not compile, but a
// size too large compiles and leaves rows with null pointers at the end, which count and codeAt
// would include. Codes should stay unique, as the search stops at the first match. Messages may
// repeat, as for INVALID_COUPON_VALUE and INVALID_COUPON_TYPE, so a message does not lead back to
// its code.
constexpr std::array<Row, 44> kRows{{
    {"INVALID_QR", "Mã QR không hợp lệ hoặc đã bị vô hiệu hóa."},
    {"CHANNEL_DISABLED", "Kênh gọi món QR này hiện đang tạm đóng."},
    {"CHANNEL_LOCKED", "Kênh QR đang bị khoá do có lượt quét bất thường. Hãy tạo mã QR mới."},
    {"LOCKED_NEEDS_NEW_CODE", "Kênh QR đang bị khoá do có người quét phá. Hãy bấm \"Tạo mã QR mới\" rồi in lại mã."},
    {"TICKET_INVALID", "Cần xác minh người thật. Vui lòng tải lại trang rồi thử lại."},
    {"REQUEST_EXPIRED", "Mã QR đã hết hạn. Vui lòng yêu cầu khách tạo lại."},
    {"TOKEN_ALREADY_USED", "Mã QR này đã được sử dụng trước đó."},
    {"ALREADY_CLAIMED", "Đơn hàng này đã được nhân viên khác tiếp nhận."},
    {"NOT_CLAIMER", "Đơn này đang do nhân viên khác xử lý."},
    {"TABLE_REQUIRED", "Vui lòng chọn bàn trước khi gửi đơn."},
    {"PAYMENT_PERMISSION_DENIED", "Bạn không có quyền thu tiền. Hãy chuyển đơn cho thu ngân."},
    {"RATE_LIMITED", "Bạn thao tác quá nhanh. Vui lòng thử lại sau ít phút."},
    {"WRONG_STORE", "Mã QR này thuộc về một cửa hàng khác."},
    {"PERMISSION_DENIED", "Bạn không có quyền thực hiện thao tác này."},
    {"INVALID_STATE", "Trạng thái đơn hàng không hợp lệ cho thao tác này."},
    {"TABLE_NOT_FOUND", "Không tìm thấy bàn đã chọn hoặc bàn đang bị khóa."},
    {"PAYMENT_REQUIRED", "Đơn mang đi yêu cầu thanh toán trước khi gửi bếp."},
    {"ALREADY_SENT", "Đơn hàng đã được gửi bếp trước đó."},
    {"IDEMPOTENCY_CONFLICT", "Yêu cầu bị trùng lặp hoặc mâu thuẫn nội dung, vui lòng kiểm tra lại."},
    {"PRODUCT_NOT_AVAILABLE", "Món ăn không tồn tại hoặc đang tạm ngưng phục vụ."},
    {"VERSION_CONFLICT", "Đơn hàng đã được cập nhật bởi thiết bị khác. Vui lòng tải lại."},
    {"NETWORK_ERROR", "Lỗi kết nối mạng. Vui lòng kiểm tra internet."},
    {"RPC_ERROR", "Lỗi xử lý từ hệ thống máy chủ."},
    {"FINANCIAL_QUOTE_CHANGED",
     "Số tiền giảm giá trên hóa đơn đã thay đổi. Vui lòng xác nhận lại số tiền trước khi thanh toán."},
    {"INVALID_POINTS", "Số điểm sử dụng không hợp lệ."},
    {"CUSTOMER_REQUIRED", "Vui lòng chọn thông tin khách hàng để sử dụng điểm."},
    {"CUSTOMER_NOT_FOUND", "Khách hàng không tồn tại hoặc không thuộc cửa hàng này."},
    {"INSUFFICIENT_POINTS", "Số điểm yêu cầu vượt quá số dư điểm của khách hàng."},
    {"INVALID_LOYALTY_CONFIG", "Cấu hình quy đổi điểm tích lũy chưa hợp lệ."},
    {"COUPON_NOT_FOUND", "Mã giảm giá không tồn tại hoặc không thuộc quán."},
    {"COUPON_DISABLED", "Mã giảm giá hiện đang bị tạm khóa."},
    {"COUPON_NOT_STARTED", "Mã giảm giá chưa đến ngày áp dụng."},
    {"COUPON_EXPIRED", "Mã giảm giá đã hết hạn sử dụng."},
    {"COUPON_MIN_ORDER_NOT_MET", "Đơn hàng chưa đạt giá trị tối thiểu để áp dụng mã giảm giá."},
    {"COUPON_SCHEMA_UNAVAILABLE", "Hệ thống voucher/coupon chưa được khởi tạo."},
    {"INVALID_COUPON_VALUE", "Thông tin mã giảm giá không hợp lệ."},
    {"INVALID_COUPON_TYPE", "Thông tin mã giảm giá không hợp lệ."},
    {"INVALID_SURCHARGE", "Phụ phí không hợp lệ hoặc vượt quá hạn mức cho phép."},
    {"INVALID_PAYMENT_METHOD", "Phương thức thanh toán không hợp lệ."},
    {"SESSION_ALREADY_SETTLED", "Phiên bàn này đã được thanh toán quyết toán trước đó."},
    {"INVALID_SESSION_ITEMS", "Phiên bàn không có món ăn để thanh toán."},
    {"SERVER_SCHEMA_OUTDATED",
     "Máy chủ chưa được cập nhật tính năng này. Chưa ghi nhận thao tác nào; vui lòng báo quản lý kỹ thuật."},
    {"NETWORK_UNCERTAIN",
     "Chưa xác định được trạng thái thanh toán. Không đổi nội dung thanh toán; hãy thử lại để hệ thống đối soát."},
    {"CHECKOUT_IN_PROGRESS", "Bàn này đang được xử lý thanh toán. Vui lòng chờ."},
}};

}  // namespace

// The table takes precedence over the server: WRONG_STORE gives its own sentence whatever text
// came with it. An unknown code gives the server's message if there is one, else the general
// sentence. The comparison is exact, so "wrong_store" counts as unknown.
QString QrErrorCode::toUserMessage(const QString &code, const std::optional<QString> &serverMessage) {
    for (const Row &row : kRows) {
        // The codes are plain ASCII and can be compared as Latin-1, while the messages carry
        // Vietnamese letters and must be decoded as UTF-8.
        if (code == QLatin1String(row.code)) return QString::fromUtf8(row.message);
    }
    // Only the presence of a message is tested, so an empty one from the server is returned as it
    // is.
    if (serverMessage) return *serverMessage;
    return QStringLiteral("Đã xảy ra lỗi. Vui lòng thử lại!");
}

int QrErrorCode::count() { return int(kRows.size()); }

QString QrErrorCode::codeAt(int index) {
    // Indexing the array does no range check, so this line has to come first. Valid indexes run
    // from 0, INVALID_QR, to 43, CHECKOUT_IN_PROGRESS; -1 or 44 gives an empty string.
    if (index < 0 || index >= count()) return {};
    return QString::fromLatin1(kRows[std::size_t(index)].code);
}
