#include "core/repositories/staff_password_repository.h"

#include <QDebug>
#include <QHash>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"

QCoro::Task<std::optional<QString>> StaffPasswordRepository::setName(QString name, QString storeId,
                                                                    QString userId) const {
    return call(QStringLiteral("store_staff_set_name_v1"), QStringLiteral("p_name"), name, storeId, userId);
}

QCoro::Task<std::optional<QString>> StaffPasswordRepository::setPassword(QString password, QString storeId,
                                                                        QString userId) const {
    return call(QStringLiteral("store_staff_set_password_v1"), QStringLiteral("p_new_password"), password, storeId,
                userId);
}

QCoro::Task<std::optional<QString>> StaffPasswordRepository::call(QString function, QString valueKey, QString value,
                                                                 QString storeId, QString userId) const {
    if (!m_db) co_return QStringLiteral("NETWORK");
    PostgrestResponse response;
    try {
        const QJsonObject params{{QStringLiteral("p_store"), storeId}, {QStringLiteral("p_user"), userId}, {valueKey, value}};
        const PostgrestQuery query = m_db->rpc(function, params);
        response = co_await query.execute();
    } catch (...) {
        qDebug().noquote() << "[StaffPasswordRepository]" << function << "failed:"
                           << errorText(std::current_exception());
        co_return QStringLiteral("NETWORK");
    }
    if (!response.data.isObject()) co_return QStringLiteral("ERROR");
    const QJsonObject answer = response.data.toObject();
    if (answer.value(QStringLiteral("ok")) == QJsonValue(true)) co_return std::nullopt;
    const QJsonValue error = answer.value(QStringLiteral("error"));
    co_return error.isString() && !error.toString().isEmpty() ? error.toString() : QStringLiteral("ERROR");
}

QString staffNameErrorText(const QString &code) {
    static const QHash<QString, QString> messages{
        {QStringLiteral("BAD_NAME"), QStringLiteral("Tên phải từ 2 đến 50 ký tự.")},
        {QStringLiteral("OWNER_ONLY"), QStringLiteral("Chỉ Chủ quán mới đổi được tên nhân viên.")},
        {QStringLiteral("SELF"), QStringLiteral("Muốn đổi tên của chính mình, vào Cài đặt → Tên hiển thị.")},
        {QStringLiteral("TARGET_OWNER"), QStringLiteral("Không đổi được tên của Chủ quán.")},
        {QStringLiteral("OTHER_STORES"),
         QStringLiteral("Nhân viên này còn làm ở quán khác (không do anh/chị làm chủ), nên không đổi tên từ đây được. "
                        "Nhân viên tự đổi trong Cài đặt → Tên hiển thị.")},
        {QStringLiteral("NOT_ACTIVE"),
         QStringLiteral("Nhân viên này chưa từng tự đăng nhập vào quán bằng app, nên không đổi tên từ đây được. Nhân "
                        "viên tự đổi trong Cài đặt → Tên hiển thị sau khi đăng nhập.")},
        {QStringLiteral("TOO_MANY"), QStringLiteral("Đã đổi tên quá nhiều lần trong 1 giờ. Vui lòng thử lại sau.")},
    };
    const auto it = messages.constFind(code);
    return it != messages.constEnd() ? *it : staffPasswordErrorText(code);
}

QString staffPasswordErrorText(const QString &code) {
    static const QHash<QString, QString> messages{
        {QStringLiteral("OWNER_ONLY"), QStringLiteral("Chỉ Chủ quán mới đặt lại được mật khẩu nhân viên.")},
        {QStringLiteral("SELF"), QStringLiteral("Muốn đổi mật khẩu của chính mình, vào Cài đặt → Đổi mật khẩu.")},
        {QStringLiteral("NOT_MEMBER"), QStringLiteral("Người này không còn thuộc quán.")},
        {QStringLiteral("TARGET_OWNER"), QStringLiteral("Không đặt lại được mật khẩu của Chủ quán.")},
        {QStringLiteral("OTHER_STORES"),
         QStringLiteral("Nhân viên này còn làm ở quán khác (không do anh/chị làm chủ), nên không đổi mật khẩu từ đây "
                        "được. Vào Cài đặt → Gửi phản hồi để Melvora hỗ trợ.")},
        {QStringLiteral("NOT_ACTIVE"),
         QStringLiteral("Nhân viên này chưa từng tự đăng nhập vào quán bằng app, nên không đổi mật khẩu từ đây được. "
                        "Vào Cài đặt → Gửi phản hồi để Melvora hỗ trợ.")},
        {QStringLiteral("FORBIDDEN"), QStringLiteral("Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.")},
        {QStringLiteral("BAD_PASSWORD"), QStringLiteral("Mật khẩu phải từ 8 đến 72 ký tự.")},
        {QStringLiteral("TOO_MANY"), QStringLiteral("Đã đổi quá nhiều lần trong 1 giờ. Vui lòng thử lại sau.")},
        {QStringLiteral("NETWORK"), QStringLiteral("Không kết nối được máy chủ. Vui lòng kiểm tra mạng.")},
    };
    const auto it = messages.constFind(code);
    return it != messages.constEnd() ? *it
                                     : QStringLiteral("Không đổi được mật khẩu (") + code + QStringLiteral("). Vui lòng thử lại.");
}
