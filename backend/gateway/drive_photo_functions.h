#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "backend/gateway/google_drive.h"
#include "backend/gateway/http_reply.h"
#include "backend/pg/pg_pool.h"

struct RequestAuth;

// The store's Drive work, done here because only the gateway may read the store's service-account
// key. Both functions take a member's store token for its own store (else 401/403) and answer
// {configured:false, missing:"service_account"|"folder_id"} when the store has no Drive set up.
//   drive-photo-upload   {store_id, file_name, subfolder ("yyyy-MM" or "ops_proofs/yyyy-MM"),
//                         photo (base64 JPEG, at most 4 MiB)}
//                        -> {configured:true, file_id, view_link}
//   drive-photo-cleanup  {store_id} -> {configured:true, deleted:[{id,name}], failed:[{name,message}]}
//                        (month folders that ended more than 90 days ago, in the root folder and
//                        its "ops_proofs" folder)
// A Drive failure answers 502 DRIVE_FAILED with the reason. Safe from several threads at once.
class DrivePhotoFunctions {
public:
    static constexpr qsizetype kMaxPhotoBytes = 4 * 1024 * 1024;

    DrivePhotoFunctions(PgPool &pool, DriveEndpoints endpoints);

    HttpReply upload(const GatewayRequest &request, const RequestAuth &auth);
    HttpReply cleanup(const GatewayRequest &request, const RequestAuth &auth);

    // The last day of a "yyyy-MM" folder's month at local midnight; none for any other name.
    static std::optional<QDateTime> monthFolderEnd(const QString &name);

private:
    PgPool &m_pool;
    DriveEndpoints m_endpoints;
    DriveTokenCache m_tokens;
};
