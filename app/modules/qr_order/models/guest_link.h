#pragma once

#include <QString>

// The guest ordering links a table's or the counter's QR code opens: a path ending in
// "/goi-mon" (or "/goi-mon/") with a `code` query parameter, and the older "/qr_order" form.
class GuestLink {
public:
    GuestLink() = delete;

    struct Page {
        enum class Kind {
            None,           // not a link these rules know: no page
            CustomerOrder,  // the guest ordering page with `code`
            InvalidLink,    // a guest link whose code is missing or bad
            StaffQueue,     // the staff's queue of guest orders
        };
        Kind kind = Kind::None;
        QString code;  // trimmed; set for CustomerOrder only
        bool operator==(const Page &) const = default;
    };

    // 1 to 64 characters, each an ASCII letter, a digit, "_" or "-".
    static bool isValidCode(const QString &code);

    // The first page of a process started with this route name: the guest page or the
    // invalid-link page for a "/goi-mon" link, nothing otherwise (also for "/qr_order").
    static Page customerLaunchPage(const QString &initialRouteName);

    // The page for a route name outside the named routes.
    static Page generateRoute(const QString &routeName);
};
