#pragma once

#include <QLabel>
#include <memory>

#include "core/services/http_client.h"

// A recipe's picture in a small square, or the book icon: pictures come only from https or
// from this machine, at most 5 MiB, and only when they decode as an image.
class RecipePicture : public QLabel {
    Q_OBJECT
public:
    RecipePicture(int side, const QString &bookStyle, QWidget *parent = nullptr);
    ~RecipePicture() override;

    void load(HttpClientPtr http, const QString &url);
    bool showsPicture() const { return m_shown; }

signals:
    void settled();

private:
    void showBook();

    int m_side;
    QString m_bookStyle;
    bool m_shown = false;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

// The plain transport pictures are read with: outside addresses never get the back end's token.
HttpClientPtr recipePictureHttp();
