#pragma once

#include <optional>

#include "backend/gateway/http_reply.h"

// The guest ordering page as the guest listener serves it: its files (built into the gateway),
// the page's settings and the short links a poster may carry.
//   <prefix>/goi-mon/                 the page (prefix "" or "/pos")
//   <prefix>/goi-mon, <prefix>/qr_order, <prefix>/qr_order/
//                                     moved to <prefix>/goi-mon/ with the query kept
//   <prefix>/goi-mon/<file>           its script, style sheet and icon
//   <prefix>/goi-mon/config.json      the anonymous key and the paths the page calls
namespace guest_page {

// The answer for a page path, or none when `request` is not one of them.
std::optional<HttpReply> serve(const GatewayRequest &request, const QString &anonKey);

// The server functions a guest's phone may call, nothing else.
bool isGuestFunction(const QString &name);

}  // namespace guest_page
