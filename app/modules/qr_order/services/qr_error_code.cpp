#include "modules/qr_order/services/qr_error_code.h"

#include <QHash>

namespace {

const QHash<QString, QString> &texts() {
    static const QHash<QString, QString> t{
        {QStringLiteral("RPC_ERROR"), QStringLiteral("Lỗi xử lý từ hệ thống máy chủ.")},
        {QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Bạn không có quyền thực hiện thao tác này.")},
        {QStringLiteral("SERVER_SCHEMA_OUTDATED"),
         QStringLiteral("Máy chủ chưa được cập nhật tính năng này. Chưa ghi nhận thao tác nào; vui lòng báo quản lý kỹ thuật.")},
        {QStringLiteral("NETWORK_UNCERTAIN"),
         QStringLiteral("Chưa xác định được trạng thái thanh toán. Không đổi nội dung thanh toán; hãy thử lại để hệ thống đối soát.")},
        {QStringLiteral("CHECKOUT_IN_PROGRESS"), QStringLiteral("Bàn này đang được xử lý thanh toán. Vui lòng chờ.")},
        {QStringLiteral("IDEMPOTENCY_CONFLICT"),
         QStringLiteral("Yêu cầu bị trùng lặp hoặc mâu thuẫn nội dung, vui lòng kiểm tra lại.")},
        {QStringLiteral("INVALID_POINTS"), QStringLiteral("Số điểm sử dụng không hợp lệ.")},
        {QStringLiteral("CUSTOMER_REQUIRED"), QStringLiteral("Vui lòng chọn thông tin khách hàng để sử dụng điểm.")},
        {QStringLiteral("CUSTOMER_NOT_FOUND"), QStringLiteral("Khách hàng không tồn tại hoặc không thuộc cửa hàng này.")},
        {QStringLiteral("INSUFFICIENT_POINTS"), QStringLiteral("Số điểm yêu cầu vượt quá số dư điểm của khách hàng.")},
        {QStringLiteral("INVALID_LOYALTY_CONFIG"), QStringLiteral("Cấu hình quy đổi điểm tích lũy chưa hợp lệ.")},
        {QStringLiteral("COUPON_NOT_FOUND"), QStringLiteral("Mã giảm giá không tồn tại hoặc không thuộc quán.")},
        {QStringLiteral("COUPON_DISABLED"), QStringLiteral("Mã giảm giá hiện đang bị tạm khóa.")},
        {QStringLiteral("COUPON_NOT_STARTED"), QStringLiteral("Mã giảm giá chưa đến ngày áp dụng.")},
        {QStringLiteral("COUPON_EXPIRED"), QStringLiteral("Mã giảm giá đã hết hạn sử dụng.")},
        {QStringLiteral("COUPON_MIN_ORDER_NOT_MET"), QStringLiteral("Đơn hàng chưa đạt giá trị tối thiểu để áp dụng mã giảm giá.")},
        {QStringLiteral("COUPON_SCHEMA_UNAVAILABLE"), QStringLiteral("Hệ thống voucher/coupon chưa được khởi tạo.")},
        {QStringLiteral("INVALID_COUPON_VALUE"), QStringLiteral("Thông tin mã giảm giá không hợp lệ.")},
        {QStringLiteral("INVALID_COUPON_TYPE"), QStringLiteral("Thông tin mã giảm giá không hợp lệ.")},
        {QStringLiteral("INVALID_SURCHARGE"), QStringLiteral("Phụ phí không hợp lệ hoặc vượt quá hạn mức cho phép.")},
        {QStringLiteral("INVALID_PAYMENT_METHOD"), QStringLiteral("Phương thức thanh toán không hợp lệ.")},
        {QStringLiteral("SESSION_ALREADY_SETTLED"), QStringLiteral("Phiên bàn này đã được thanh toán quyết toán trước đó.")},
        {QStringLiteral("INVALID_SESSION_ITEMS"), QStringLiteral("Phiên bàn không có món ăn để thanh toán.")},
    };
    return t;
}

}  // namespace

QString QrErrorCode::toUserMessage(const QString &code, const std::optional<QString> &serverMessage) {
    const auto found = texts().constFind(code);
    if (found != texts().constEnd()) return *found;
    if (serverMessage && !serverMessage->isEmpty()) return *serverMessage;
    return QStringLiteral("Đã xảy ra lỗi. Vui lòng thử lại!");
}
