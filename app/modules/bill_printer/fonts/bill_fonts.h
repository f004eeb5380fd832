#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// One embedded TrueType face, registered once with the font database; documents share it.
class PdfFont {
public:
    // Throws AppException when the bytes are not a usable font. Needs a QGuiApplication.
    explicit PdfFont(const QByteArray &trueType);
    ~PdfFont();
    PdfFont(const PdfFont &) = delete;
    PdfFont &operator=(const PdfFont &) = delete;

    const QString &family() const { return m_family; }
    int weight() const { return m_weight; }
    // The face at `pointSize`.
    QFont font(double pointSize) const;

private:
    int m_id = -1;
    QString m_family;
    QString m_styleName;
    int m_weight = QFont::Normal;
};
using PdfFontPtr = std::shared_ptr<const PdfFont>;

// Where the faces' bytes come from. Each reader throws with its reason.
struct PdfFontSource {
    std::function<QByteArray(const QString &assetPath)> readAsset;
    // The second way to the same face, by its file name (in place of a download).
    std::function<QCoro::Task<QByteArray>(QString fileName)> fetchFace;
};

// The three Noto Sans faces of every PDF (the revenue report's Roboto beside them). A face is read once per process; a failed read
// leaves its slot empty so that the next request tries again.
class BillFonts {
public:
    BillFonts() = delete;

    static const QString kRegularAsset;  // "assets/fonts/NotoSans-Regular.ttf"
    static const QString kBoldAsset;
    static const QString kSemiBoldAsset;
    static const QString kReportRegularAsset;  // "assets/fonts/Roboto-Regular.ttf"
    static const QString kReportBoldAsset;
    // The second source gets this long before the face counts as unavailable.
    static constexpr std::chrono::seconds kFetchLimit{8};

    // Fail when neither source gives the face.
    static QCoro::Task<PdfFontPtr> regular();
    static QCoro::Task<PdfFontPtr> bold();
    // Never fails: absent when neither source gives it.
    static QCoro::Task<std::optional<PdfFontPtr>> semiBold();
    // The printed revenue report's two Roboto faces; fail like regular().
    static QCoro::Task<PdfFontPtr> reportRegular();
    static QCoro::Task<PdfFontPtr> reportBold();

    // The application's resources, then the system font folder.
    static PdfFontSource defaultSource();
    // Tests swap the source and empty the slots.
    static void setSource(PdfFontSource source);
    static void resetForTests();
};

// How the PDF generators obtain their faces.
class PdfFontLoader {
public:
    virtual ~PdfFontLoader() = default;
    virtual QCoro::Task<PdfFontPtr> loadRegular() const = 0;
    virtual QCoro::Task<PdfFontPtr> loadBold() const = 0;
    virtual QCoro::Task<PdfFontPtr> loadReportRegular() const { return BillFonts::reportRegular(); }
    virtual QCoro::Task<PdfFontPtr> loadReportBold() const { return BillFonts::reportBold(); }
};

class BundledPdfFontLoader : public PdfFontLoader {
public:
    QCoro::Task<PdfFontPtr> loadRegular() const override { return BillFonts::regular(); }
    QCoro::Task<PdfFontPtr> loadBold() const override { return BillFonts::bold(); }
};
