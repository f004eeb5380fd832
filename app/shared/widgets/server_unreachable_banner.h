#pragma once

#include <QLabel>

// The strip above every page while the shop's server does not answer: it names the server and
// says that it is being asked again (ServerReachability retries on its own), and goes once an
// answer comes.
class ServerUnreachableBanner : public QLabel {
    Q_OBJECT
public:
    explicit ServerUnreachableBanner(QWidget *parent = nullptr);

    static QString textFor(const QString &server);

private:
    void follow(bool reachable);
};
