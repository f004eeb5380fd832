#pragma once

#include <QLabel>
#include <QPixmap>
#include <memory>

#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

// What a picture from an outside address may cost: the body's bytes and the decoded width (a
// wider picture is decoded scaled down to it); 0 is no bound.
struct PictureLimits {
    qint64 maxBytes = 0;
    int maxWidth = 0;
};

// A plain GET (no extra headers, 15 s) decoded as a picture; nothing when the answer is not 200,
// too large, or not a picture.
QCoro::Task<std::optional<QPixmap>> fetchPicture(HttpClientPtr http, QString url, PictureLimits limits = {});

class ClockSpinner;

// A picture shown from bytes or loaded from an address, cropped to cover the label's size with
// curved corners; a grey box with a broken-picture glyph when the address gives no picture.
// Fitted instead, the whole picture shows across the width, as high as its shape needs: a
// document, whose edges must not be cut. Then it is 120 high with a spinner while it loads and
// 80 high with the glyph when it cannot be loaded.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Shown, Broken };
    enum class Fit { Cover, Contain };

    explicit NetworkImage(QWidget *parent = nullptr);

    void setRadius(int radius) { m_radius = radius; }
    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    bool hasHeightForWidth() const override { return m_fit == Fit::Contain; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Written in place of the broken-picture glyph when the address gives no picture.
    void setBrokenText(const QString &text) {
        m_brokenText = text;
        update();
    }
    QString brokenText() const { return m_brokenText; }
    void showBytes(const QByteArray &bytes);
    // Loads with a plain GET (no extra headers, 15 s); a later call wins over an earlier one.
    void load(HttpClientPtr http, const QString &url);
    void clear();
    State state() const { return m_state; }
    QString url() const { return m_url; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setPicture(const QPixmap &picture);
    void render();

    State m_state = State::Empty;
    Fit m_fit = Fit::Cover;
    ClockSpinner *m_spinner = nullptr;
    QString m_url;
    QPixmap m_picture;
    int m_radius = 12;
    QString m_brokenText;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};
