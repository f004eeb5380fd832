#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// https with a host, or plain http only to a loopback host (127.0.0.0/8, ::1, "localhost").
bool isAllowedBaseUrl(const QUrl &url);

// Settings fixed per installation: read once from "melvora.ini" (beside the executable, else in the
// application data folder) with environment overrides. The anonymous key is public but is still
// never written to a log.
class InstallationSettings {
public:
    struct Values {
        QString makerBaseUrl = QStringLiteral("http://127.0.0.1:54321");
        QString anonKey;
        QString updaterPublisher;
        QString supportPhone;  // display form
        // Scheme and host of the public VietQR image service that transfer QR codes point at.
        QString vietQrImageBaseUrl = QStringLiteral("https://img.vietqr.io");
        // The public sites the receipt's QR settings send the owner to, to register or make a QR.
        QString vietQrSiteUrl = QStringLiteral("https://vietqr.io");
        QString sepaySiteUrl = QStringLiteral("https://sepay.vn");
        // The text of the WiFi line of the "wifi_promo" receipt preset; each shop puts its own
        // network there, so no password is built into the program's code.
        QString wifiPromoText = QStringLiteral("📶 WiFi: Melvora_5G  Pass: 90731864");
        QString platewiseBaseUrl;  // the recipe-image search; empty: none
        // Development machines without a camera or a position service: the picture a clock-in
        // takes and the position it reports ("lat,lng[,accuracy]", "denied", "off" or "silent").
        // Shipped installations name neither, so no stored picture is ever offered.
        QString attendanceTestImage;
        QString attendanceTestPosition;
        // A PEM file holding the certificate of the shop's own server (the file its main PC
        // writes for the others): connections check the server against it too.
        QString serverCertificate;
    };

    InstallationSettings() = default;
    explicit InstallationSettings(Values values);

    // The process-wide settings, loaded on first use.
    static const InstallationSettings &instance();
    // Replaces the process-wide settings; nullopt loads them again on next use.
    static void setInstanceForTests(std::optional<InstallationSettings> settings);

    // Later files win over earlier ones, the environment over every file.
    static InstallationSettings load(const QStringList &iniFiles, const QProcessEnvironment &env);
    static QStringList defaultIniFiles();

    QString makerBaseUrl() const { return m_values.makerBaseUrl; }  // origin, no trailing "/"
    QString backendBaseUrl() const { return m_values.makerBaseUrl + QStringLiteral("/supabase"); }
    QString anonKey() const { return m_values.anonKey; }
    QString updaterPublisher() const { return m_values.updaterPublisher; }
    QString supportPhoneDisplay() const { return m_values.supportPhone; }
    QString supportPhoneDigits() const;
    QString vietQrImageBaseUrl() const { return m_values.vietQrImageBaseUrl; }  // no trailing "/"
    QString vietQrSiteUrl() const { return m_values.vietQrSiteUrl; }
    QString sepaySiteUrl() const { return m_values.sepaySiteUrl; }
    QString wifiPromoText() const { return m_values.wifiPromoText; }
    QString platewiseBaseUrl() const { return m_values.platewiseBaseUrl; }
    QString attendanceTestImage() const { return m_values.attendanceTestImage; }
    QString attendanceTestPosition() const { return m_values.attendanceTestPosition; }
    QString serverCertificate() const { return m_values.serverCertificate; }

private:
    Values m_values;
};
