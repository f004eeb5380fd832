/*
 * Shows or hides a label as ServerReachability reports the server lost or found, in the colour
 * snack bars use for errors.
 */
#include "shared/widgets/server_unreachable_banner.h"

#include "core/services/server_reachability.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/snack_bar.h"

ServerUnreachableBanner::ServerUnreachableBanner(QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("serverUnreachableBanner"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel#serverUnreachableBanner { background: %1; color: white; padding: 8px 16px; "
                                 "" THEME_FONT_WEIGHTED(BODY, EMPHASIS) " }")
                      .arg(SnackBar::colorOf(SnackBar::Kind::Error).name()));
    ServerReachability &reachability = ServerReachability::instance();
    connect(&reachability, &ServerReachability::reachableChanged, this, &ServerUnreachableBanner::follow);
    // The connection only brings later reports, so the state at construction has to be read once
    // here.
    follow(reachability.reachable());
}

QString ServerUnreachableBanner::textFor(const QString &server) {
    return QStringLiteral("Không kết nối được máy chủ %1. Đang thử kết nối lại…").arg(server);
}

void ServerUnreachableBanner::follow(bool reachable) {
    // The name is asked for anew at each loss, and the text is set before the label is shown.
    if (!reachable) setText(textFor(ServerReachability::instance().serverName()));
    setVisible(!reachable);
}
