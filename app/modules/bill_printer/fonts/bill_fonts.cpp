/*
 * Supplies the font faces for the PDF documents and keeps each loaded face in a slot for later
 * requests. A request goes through cached(), which returns a filled slot at once and otherwise
 * awaits load(); that tries the bundled asset first and the second source after it. Bytes from
 * either source must pass the PdfFont constructor, which registers the face with Qt. The slots and
 * the source are process-wide state without a lock, so requests belong on one thread.
 */
#include "modules/bill_printer/fonts/bill_fonts.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>
#include <QtEndian>

#include "core/utils/async_tools.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "platform/pdf_font_files.h"

// ---- PdfFont ----

PdfFont::PdfFont(const QByteArray &trueType) {
    // Opened just to validate the bytes and to read the style name and weight; the size 12 has no
    // effect on the fonts handed out later.
    const QRawFont raw(trueType, 12);
    if (!raw.isValid()) throw AppException(QStringLiteral("không phải tệp font TrueType"));
    m_id = QFontDatabase::addApplicationFontFromData(trueType);
    const QStringList families = m_id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(m_id);
    if (families.isEmpty()) {
        // The destructor does not run when a constructor throws, and it would not unregister the
        // face anyway, so this is the one place to undo the registration.
        if (m_id >= 0) QFontDatabase::removeApplicationFont(m_id);
        throw AppException(QStringLiteral("không đăng ký được font"));
    }
    m_family = families.first();
    m_styleName = raw.styleName();
    // The OS/2 weight class: the name table of some faces (SemiBold) gives the regular weight.
    const QByteArray os2 = raw.fontTable("OS/2");
    // In the OS/2 table the weight class is a big-endian 16-bit number at bytes 4 and 5, hence the
    // minimum length of 6. Bytes 02 58 give 600, a SemiBold. A missing or shorter table falls back
    // to the weight Qt reports.
    m_weight = os2.size() >= 6 ? qFromBigEndian<quint16>(os2.constData() + 4) : raw.weight();
}

// The face stays registered: fonts live as long as the process, and the database may be gone
// by the time the last reference goes.
PdfFont::~PdfFont() = default;

QFont PdfFont::font(double pointSize) const {
    QFont f(m_family);
    // Several faces can share one family name, so weight and style name are both needed to pick
    // this one.
    f.setWeight(QFont::Weight(m_weight));
    f.setStyleName(m_styleName);
    f.setPointSizeF(pointSize);
    // Exact outlines and advances: the page is laid out and drawn with the same metrics.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    // The face itself: a character it lacks is left out rather than taken from another font.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    return f;
}

// ---- BillFonts ----

const QString BillFonts::kRegularAsset = QStringLiteral("assets/fonts/NotoSans-Regular.ttf");
const QString BillFonts::kBoldAsset = QStringLiteral("assets/fonts/NotoSans-Bold.ttf");
const QString BillFonts::kSemiBoldAsset = QStringLiteral("assets/fonts/NotoSans-SemiBold.ttf");
const QString BillFonts::kReportRegularAsset = QStringLiteral("assets/fonts/Roboto-Regular.ttf");
const QString BillFonts::kReportBoldAsset = QStringLiteral("assets/fonts/Roboto-Bold.ttf");

namespace {

struct Slots {
    PdfFontSource source = BillFonts::defaultSource();
    PdfFontPtr regular;
    PdfFontPtr bold;
    PdfFontPtr semiBold;
    PdfFontPtr reportRegular;
    PdfFontPtr reportBold;
};

// Created on first use, so the default source is in place before the first request or setSource().
Slots &fontSlots() {
    static Slots s;
    return s;
}

// Steps 2 and 3: the asset, else (after the warning) the second source within its limit.
QCoro::Task<PdfFontPtr> load(QString assetPath) {
    // A copy, so that setSource() during the wait below cannot swap or destroy the functions this
    // load is using.
    const PdfFontSource source = fontSlots().source;
    try {
        // Unreadable assets and bytes that PdfFont rejects both end in the handler and lead on to
        // the second source.
        co_return std::make_shared<const PdfFont>(source.readAsset(assetPath));
    } catch (...) {
        AppLogger::warning(QStringLiteral("printer"), QStringLiteral("Không nạp được font đi kèm ") + assetPath +
                                                          QStringLiteral(" (") + errorText(std::current_exception(), ErrorForm::Message) +
                                                          QStringLiteral(") -> thử tải từ Google Fonts"));
    }
    // The second attempt stands after the handler because C++ does not allow co_await inside a
    // catch block.
    const QString fileName = QFileInfo(assetPath).fileName();
    QCoro::Task<QByteArray> fetch = source.fetchFace(fileName);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(BillFonts::kFetchLimit);
    const std::optional<QByteArray> fetched = co_await withTimeout(std::move(fetch), limit);
    // An empty optional means the time limit ran out. It becomes an exception here, so callers see
    // a timeout like any other failure.
    if (!fetched) throw AppException(QStringLiteral("Hết thời gian tải font ") + fileName);
    co_return std::make_shared<const PdfFont>(*fetched);
}

// The pointer to member lets one function serve all five slots. An exception from load() leaves
// before the slot is written.
QCoro::Task<PdfFontPtr> cached(PdfFontPtr Slots::*slot, QString assetPath) {
    if (PdfFontPtr have = fontSlots().*slot) co_return have;
    PdfFontPtr font = co_await load(assetPath);
    fontSlots().*slot = font;
    co_return font;
}

}  // namespace

QCoro::Task<PdfFontPtr> BillFonts::regular() { return cached(&Slots::regular, kRegularAsset); }
QCoro::Task<PdfFontPtr> BillFonts::bold() { return cached(&Slots::bold, kBoldAsset); }
QCoro::Task<PdfFontPtr> BillFonts::reportRegular() { return cached(&Slots::reportRegular, kReportRegularAsset); }
QCoro::Task<PdfFontPtr> BillFonts::reportBold() { return cached(&Slots::reportBold, kReportBoldAsset); }

QCoro::Task<std::optional<PdfFontPtr>> BillFonts::semiBold() {
    try {
        // The await has to happen inside the try block; a task passed on without awaiting it would
        // carry its exception past the handler.
        co_return co_await cached(&Slots::semiBold, kSemiBoldAsset);
    } catch (...) {
        co_return std::nullopt;
    }
}

PdfFontSource BillFonts::defaultSource() {
    PdfFontSource source;
    source.readAsset = &PdfFontFiles::readAsset;
    // The wrapped read is synchronous, so with this source the time limit has nothing to
    // interrupt; it matters for a source that really waits.
    source.fetchFace = [](QString fileName) -> QCoro::Task<QByteArray> { co_return PdfFontFiles::readSystemFace(fileName); };
    return source;
}

// Faces already in the slots stay in use; the new source serves the slots that are still empty.
void BillFonts::setSource(PdfFontSource source) { fontSlots().source = std::move(source); }

void BillFonts::resetForTests() {
    // This also restores the default source, so a test must call setSource() after the reset, not
    // before it.
    Slots &s = fontSlots();
    s.regular.reset();
    s.bold.reset();
    s.semiBold.reset();
    s.reportRegular.reset();
    s.reportBold.reset();
    s.source = defaultSource();
}
