// The printing half of StationPrinterDispatcher: each station's document to its printer.
#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"
#include "modules/bill_printer/utils/escpos_raster.h"
#include "modules/bill_printer/utils/mv_queue_resolver.h"
#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/utils/station_normalizer.h"
#include "platform/widgets/pdf_module.h"

namespace {

// A built-in printer needs no name; a system queue or a network address does.
bool hasChosenPrinter(const PrinterConfig &config) {
    return config.type == QLatin1String("sunmi") || !config.name.trimmed().isEmpty();
}

using S = StationPrintStatus;

// These codes are the keys of the dispatch result and what skipStationCodes is matched with. Codes
// on bill lines may be spelled differently and are normalised before they are compared with them.
const QString kCashier = QStringLiteral("cashier");
const QString kNong = QStringLiteral("nong");
const QString kBar = QStringLiteral("bar");
const QString kBarLabel = QStringLiteral("barLabel");

StationPrintResult entry(const QString &station, S status, std::optional<QString> message = std::nullopt) {
    return StationPrintResult{station, status, std::move(message)};
}

// The print log never fails and ends at once.
void printLog(const QString &line) { writePrintLog(line); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Only meaningful inside a catch block, since it takes its text from the exception being handled.
QString failureText() { return errorText(std::current_exception()); }

// Picks one station's lines in bill order. Both sides must be in normalised form, so code has to
// be one of the constants above or an already normalised value.
QList<BillItem> linesOf(const BillData &bill, const QString &code) {
    QList<BillItem> lines;
    for (const BillItem &item : bill.items)
        if (normalizeStationCode(item.stationCode) == code) lines.append(item);
    return lines;
}

// The kitchen's copy of a bill: its texts, only these lines, no amounts.
BillData kitchenCopy(const BillData &bill, QList<BillItem> lines) {
    // Copied field by field, so subtotal, total, discount and payment method keep their defaults.
    // A field added to BillData reaches the kitchen only when it is copied here as well.
    BillData copy;
    copy.shopName = bill.shopName;
    copy.shopAddress = bill.shopAddress;
    copy.shopPhone = bill.shopPhone;
    copy.orderNumber = bill.orderNumber;
    copy.createdAt = bill.createdAt;
    copy.tableLabel = bill.tableLabel;
    copy.note = bill.note;
    copy.staffName = bill.staffName;
    copy.items = std::move(lines);
    copy.billType = BillType::kitchen;
    return copy;
}

// Loads the bold font only for a station that asks for it; nullopt leaves the choice of font to
// the generator.
QCoro::Task<std::optional<PdfFontPtr>> boldFor(const PrinterConfig &station) {
    if (!station.softBold) co_return std::nullopt;
    co_return co_await BillPdfGenerator::softBoldFont();
}

// The drawer is kicked beside the receipt: it can neither delay nor fail it.
QCoro::Task<> kickDrawer(std::shared_ptr<PrintOutputs> outputs, PrinterConfig cashier) {
    // Nobody awaits this task, so an exception has to end here. The parameters are values for the
    // same reason: the receipt's coroutine may finish first.
    try {
        // A network printer is reached by its address and skipped when it has none, a system
        // printer by its queue name. Other types, such as the built-in one, get no drawer command
        // here.
        if (cashier.type == QLatin1String("network")) {
            if (!cashier.name.isEmpty()) co_await outputs->thermal->openCashDrawer(cashier.name);
        } else if (cashier.type == QLatin1String("system")) {
            co_await outputs->thermal->openCashDrawerWindows(cashier.name);
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[printBill] drawer kick error: ") + failureText();
    }
}

}  // namespace

// The absent height marks a continuous roll, whose length follows the content; width and margins
// come from the paper table.
PrintPageFormat PrintPageFormat::roll(double widthMm) {
    const RollPageFormat format = rollPageFormat(widthMm);
    return PrintPageFormat{format.widthPt, std::nullopt, format.marginsPt};
}

// A label has a fixed height, unlike a roll, and a margin of 2 mm, about 5.67 points, on each
// side.
PrintPageFormat PrintPageFormat::label(double widthMm, double heightMm) {
    const double margin = mmToPt(2);
    return PrintPageFormat{mmToPt(widthMm), mmToPt(heightMm), QMarginsF(margin, margin, margin, margin)};
}

// The leading colons select the free function. Without them the name would mean this method, which
// would call itself without end.
bool StationPrinterDispatcher::isMvRawQueue(const QString &name) { return ::isMvRawQueue(name); }

// Splits each line's note into modifiers and a remark for the ticket. The note "+ Thêm món: A, B"
// followed by a line "Ghi chú: C" gives the modifiers A and B and the note C.
QList<TicketItemData> StationPrinterDispatcher::ticketLinesOf(const QList<BillItem> &lines) {
    static const QString added = QStringLiteral("+ Thêm món: ");
    static const QString modifier = QStringLiteral("+ ");
    static const QString note = QStringLiteral("Ghi chú: ");
    QList<TicketItemData> tickets;
    for (const BillItem &item : lines) {
        TicketItemData ticket{item.name, double(item.portions()), {}, std::nullopt};
        if (item.note && !item.note->isEmpty()) {
            for (const QString &line : item.note->split(QLatin1Char('\n'))) {
                if (line.startsWith(added) || line.startsWith(modifier)) {
                    // The longer prefix is tested first because it begins with the shorter one;
                    // cutting only "+ " would leave "Thêm món: " in front of the first modifier.
                    const QString rest = line.mid(line.startsWith(added) ? added.size() : modifier.size());
                    for (const QString &part : rest.split(QStringLiteral(", "))) ticket.modifiers.append(part.trimmed());
                } else if (line.startsWith(note)) {
                    // A ticket line has room for one note, so a later line with this prefix
                    // replaces an earlier one.
                    ticket.note = line.mid(note.size()).trimmed();
                } else {
                    // Text without a known prefix is kept whole as a modifier, not dropped; it is
                    // not split at commas.
                    ticket.modifiers.append(line.trimmed());
                }
            }
        }
        tickets.append(ticket);
    }
    return tickets;
}

// Reads the kitchen round out of an order number: "Đợt 3" anywhere in the text gives 3, "Bep-12"
// at its start gives 12, and a number with neither counts as round 1.
int StationPrinterDispatcher::kitchenRoundOf(const QString &orderNumber) {
    // The print server names a ticket's round "Bep-" + round.
    static const QRegularExpression round(QStringLiteral("(?:Đợt\\s*|^Bep-)(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = round.match(orderNumber);
    if (!match.hasMatch()) return 1;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    // Digits too many for an int match the pattern but fail to convert, and then round 1 is used.
    return ok ? value : 1;
}

namespace {

// A page rendered at the printer's width is megabytes (576 dots by some thousand rows, four bytes
// a dot), allocated and freed by every job. The C library hands blocks that large back to the
// system when they are freed, and the next job faults every page of them in again, which cost more
// than rendering the receipt; blocks up to 32 MiB stay with the process for the next job instead.
void keepPageSizedBlocks() {
#ifdef __GLIBC__
    // Blocks below this size come from the heap and not from a mapping of their own. A page of 576
    // by 2000 dots takes about 4.6 MB, well below it.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Goes with the line above: freed memory at the top of the heap is given back only beyond this
    // amount. With a small limit the kept page blocks would still be returned after each job.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace

// Turns a PDF into one complete ESC/POS job: the printer's reset, each page as raster, then feed
// and cut. It throws when the PDF cannot be read or drawn, so a caller that answers with a bool
// has to catch.
QByteArray StationPrinterDispatcher::rasterJobBytes(const QByteArray &pdf, const PrinterConfig &config,
                                                    const PrintPageFormat &format) {
    // A static is initialised once, so the allocator is set up by the first job, before its first
    // page is allocated, and left alone by later ones.
    static const bool kept = (keepPageSizedBlocks(), true);
    Q_UNUSED(kept);
    PdfModule *reader = PdfModule::get();
    if (!reader) throw AppException(QStringLiteral("Không đọc được tệp PDF để in"));
    // Chooses the printer's width in dots: 80 mm paper gives 576, 58 mm gives 384. An unset width
    // counts as 70 and so gives 576.
    const int dots = config.paperWidthMm.value_or(70) >= 60 ? 576 : 384;
    QByteArray out = escposInit();
    reader->withPages(pdf, [&](const PdfModule::Pages *document) {
        // The width check guards the division below, and a null document is how an unreadable PDF
        // shows up here.
        if (!document || document->pageCount() == 0 || format.widthPt <= 0)
            throw AppException(QStringLiteral("Không đọc được tệp PDF để in"));
        // Dots per point such that the page format's width becomes exactly the printer's width.
        const double scale = dots / format.widthPt;
        // Printed in two tones: no colour and no smoothed edges to render, only to threshold away.
        const int flags = PdfModule::Grayscale | PdfModule::TextAliased | PdfModule::ImageAliased | PdfModule::PathAliased;
        for (int page = 0; page < document->pageCount(); ++page) {
            const QSizeF points = document->pagePointSize(page);
            // One scale serves both directions, which keeps the proportions. A format 226.77
            // points wide (80 mm) at 576 dots gives about 2.54 dots per point, so a page 600
            // points high becomes 1524 rows.
            const QSize pixels(qRound(points.width() * scale), qRound(points.height() * scale));
            const QImage image = document->render(page, pixels, flags);
            // Throwing drops the whole job. Nothing has been sent yet, so no receipt comes out
            // with a page missing.
            if (image.isNull()) throw AppException(QStringLiteral("Không vẽ được trang PDF để in"));
            out += escposRaster(image, dots);
        }
    });
    // Added once after the last page, so the pages of one document are not cut apart by this step.
    out += escposFeedAndCut();
    return out;
}

// The way for system queues that take raw bytes: the page is drawn here and sent as ESC/POS
// instead of as a PDF. Errors while drawing or sending are written to the print log and become
// false.
QCoro::Task<bool> StationPrinterDispatcher::printRawRaster(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf,
                                                           PrinterConfig config, QString jobName, PrintPageFormat format) {
    try {
        const QByteArray bytes = rasterJobBytes(pdf, config, format);
        const bool ok = co_await outputs->thermal->sendRawWindows(config.name, bytes);
        printLog(QStringLiteral("[_printRawRaster] ") + jobName + QStringLiteral(" -> ") + config.name +
                               QStringLiteral(": ") + boolText(ok));
        co_return ok;
    } catch (...) {
        const QString message = QStringLiteral("[_printRawRaster ERROR] ") + failureText();
        printLog(message);
        co_return false;
    }
}

// Sends a kitchen ticket as data over the network, without making a PDF; the thermal printer
// service lays it out. A refused job and an exception both end as false, so the caller needs to
// handle one kind of failure only.
QCoro::Task<bool> StationPrinterDispatcher::printRawKitchenDirect(std::shared_ptr<PrintOutputs> outputs,
                                                                  QList<BillItem> lines, QString orderNumber,
                                                                  QString address, std::optional<QString> tableLabel,
                                                                  std::optional<QString> staffName) {
    try {
        const QList<TicketItemData> tickets = ticketLinesOf(lines);
        // An order without a table is printed as takeaway. Only an absent label is replaced; an
        // empty one is passed on as it is.
        const QString table = tableLabel.value_or(QStringLiteral("Mang về"));
        const int round = kitchenRoundOf(orderNumber);
        auto timeMs = Clock::nowMs();
        const PrintResult result =
            co_await outputs->thermal->printKitchenTicket(tickets, address, round, std::move(timeMs), table, staffName);
        if (result.ok) {
            printLog(QStringLiteral("[DirectPrint] In thành công qua socket tới: ") + address);
            co_return true;
        }
        printLog(QStringLiteral("[DirectPrint ERROR] Không in được phiếu bếp qua socket tới ") + address +
                               QStringLiteral(": ") + result.message.value_or(QString()));
        co_return false;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[DirectPrint] Lỗi in qua socket tới ") + address + QStringLiteral(": ") +
                                  failureText();
        co_return false;
    }
}

// Sends one finished PDF by the printer's type: built-in, system queue, and any other type as a
// LAN address. The enabled flag is logged but does not hold the job back. Exceptions from the
// built-in driver or the system printer pass through to the caller, while the raw and LAN ways
// turn theirs into false.
QCoro::Task<bool> StationPrinterDispatcher::dispatchPrint(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf,
                                                          PrinterConfig config, QString jobName, PrintPageFormat format) {
    printLog(QStringLiteral("[_dispatchPrint] Start: ") + jobName + QStringLiteral(". Printer: ") +
                           config.name + QStringLiteral(", Type: ") + config.type + QStringLiteral(", Enabled: ") +
                           boolText(config.enabled));
    if (config.type == QLatin1String("sunmi")) {
        auto thresholdForDarkness2 = SunmiBuiltinDriver::thresholdForDarkness(config.darkness);
        const SunmiPrintResult result =
            co_await SunmiBuiltinDriver::printPdf(pdf, std::move(thresholdForDarkness2));
        printLog(QStringLiteral("[_dispatchPrint] Sunmi: ") + result.toString());
        co_return result.ok;
    }
    if (config.type == QLatin1String("system")) {
        // Split off before the PDF way below, because these queues get ESC/POS bytes and not a
        // document.
        if (isMvRawQueue(config.name)) co_return co_await printRawRaster(outputs, pdf, config, jobName, format);
        if (config.name.isEmpty()) {
            // Never the system's default printer: a receipt must not come out somewhere unexpected.
            const QString quoted = u'"' + jobName + u'"';
            printLog(QStringLiteral("[_dispatchPrint ERROR] Tên máy in trống cho ") + quoted +
                                   QStringLiteral(" -> KHÔNG in (không dùng máy in mặc định)."));
            AppLogger::error(QStringLiteral("printer"), QStringLiteral("Tên máy in trống cho ") + quoted +
                                                            QStringLiteral(": không in, không dùng máy in mặc định của Windows"));
            co_return false;
        }
        printLog(QStringLiteral("[_dispatchPrint] Calling directPrintPdf for ") + config.name);
        const SystemPrintAnswer answer = co_await outputs->system->printPdf(config.name, pdf, jobName);
        // There are two kinds of refusal: a failure with its text, logged as an error, and a plain
        // false without one, logged as the result further down.
        if (answer.failure) {
            printLog(QStringLiteral("[_dispatchPrint ERROR] directPrintPdf failed: ") + *answer.failure);
            co_return false;
        }
        printLog(QStringLiteral("[_dispatchPrint] Result: ") + boolText(answer.ok));
        co_return answer.ok;
    }
    // A LAN printer speaks ESC/POS: the page goes to it as raster on its own socket, since no
    // one may be at this device to answer a print dialog.
    printLog(QStringLiteral("[_dispatchPrint] Checking IP printer ") + config.name + u':' +
                           QString::number(outputs->thermal->lanPort()));
    // Both are set outside the try so that a refused job and an exception meet in the same log
    // line below.
    QString error;
    bool printed = false;
    try {
        // Inside the try because drawing the page throws when the PDF cannot be read.
        const QByteArray bytes = rasterJobBytes(pdf, config, format);
        const PrintResult result = co_await outputs->thermal->printRaw(config.name, bytes);
        printed = result.ok;
        error = result.message.value_or(QString());
    } catch (...) {
        error = failureText();
    }
    if (printed) {
        printLog(QStringLiteral("[_dispatchPrint] Connected to IP ") + config.name + u'.');
        co_return true;
    }
    printLog(QStringLiteral("[_dispatchPrint ERROR] Connection failed: ") + error + QStringLiteral(". Fallback."));
    // No other printer is tried after this; the caller gets false.
    co_return false;
}

// Makes and prints the receipt and always answers with a cashier entry. Exceptions become a failed
// entry with their text, so a receipt that cannot be printed does not keep printBill from going on
// to the kitchen.
QCoro::Task<StationPrintResult> StationPrinterDispatcher::printReceipt(std::shared_ptr<PrintOutputs> outputs,
                                                                       BillData bill, StationPrintersState stations) {
    try {
        // Refers to the stations parameter, which lives in this coroutine's frame and so stays
        // valid across the awaits.
        const PrinterConfig &cashier = stations.cashier;
        const std::optional<PdfFontPtr> bold = co_await boldFor(cashier);
        const QByteArray pdf = co_await BillPdfGenerator::generateReceipt(outputs->services, bill, bold, cashier.paperWidthMm);
        const BillBlockTemplate tpl = co_await BillBlockTemplate::load(outputs->services);
        // The width set for the printer wins over the template's paper size. The generator is
        // given the same setting, so the page format here has to follow the same choice or the
        // print is scaled wrongly.
        const double width = cashier.paperWidthMm.value_or(paperWidthMm(tpl.paperSize()));
        // Started without waiting, once the PDF and the template exist. A receipt that cannot be
        // generated leaves the drawer shut, but one that fails at the printer afterwards does not.
        if (stations.autoOpenDrawer) kickDrawer(outputs, cashier);
        const QString job = QStringLiteral("hoa_don_") + bill.orderNumber;
        const PrintPageFormat page = PrintPageFormat::roll(width);
        const bool ok = co_await dispatchPrint(outputs, pdf, cashier, job, page);
        if (ok) co_return entry(kCashier, S::success);
        co_return entry(kCashier, S::failed, QStringLiteral("Lỗi đẩy in hóa đơn thu ngân (đã huỷ hoặc lỗi kết nối)"));
    } catch (...) {
        co_return entry(kCashier, S::failed, failureText());
    }
}

// Prints one kitchen station's lines and answers with an entry under its code. The code selects
// the lines, while templateStation names the template, which is spelled differently.
QCoro::Task<StationPrintResult> StationPrinterDispatcher::printKitchen(std::shared_ptr<PrintOutputs> outputs,
                                                                       BillData bill, PrinterConfig station,
                                                                       QString code, QString templateStation,
                                                                       QSet<QString> skip) {
    // Only selects the wording of messages and job names; any code other than the hot kitchen's is
    // worded as the bar.
    const bool hot = code == kNong;
    const QList<BillItem> lines = linesOf(bill, code);
    // Asked before the enabled flag, so a switched-off station with nothing to make reports
    // skippedNoItems and not notConfigured.
    if (skip.contains(code) || lines.isEmpty()) co_return entry(code, S::skippedNoItems);
    if (!station.enabled) {
        co_return entry(code, S::notConfigured,
                        hot ? QStringLiteral("Máy in bếp nóng chưa bật") : QStringLiteral("Máy in bếp bar chưa bật"));
    }
    try {
        bool ok = false;
        // A network printer with an address gets the ticket as data. The others, including a
        // network printer without an address, go through a PDF and dispatchPrint.
        if (station.type == QLatin1String("network") && !station.name.isEmpty()) {
            ok = co_await printRawKitchenDirect(outputs, lines, bill.orderNumber, station.name, bill.tableLabel,
                                                bill.staffName);
        } else {
            // The generator gets only this station's lines; the whole bill would put the other
            // station's dishes on the ticket.
            const BillData copy = kitchenCopy(bill, lines);
            const std::optional<PdfFontPtr> bold = co_await boldFor(station);
            const QByteArray pdf = co_await BillPdfGenerator::generateKitchenTicket(outputs->services, copy, templateStation,
                                                                                   station.paperWidthMm, bold);
            const KitchenTicketTemplate tpl = co_await KitchenTicketTemplate::load(outputs->services, templateStation);
            // The printer's own width comes first, and the template's paper size is used when none
            // is set.
            const double width = station.paperWidthMm.value_or(paperWidthMm(tpl.paperSize));
            const QString job = (hot ? QStringLiteral("phieu_bep_nong_") : QStringLiteral("phieu_bep_bar_")) + bill.orderNumber;
            const PrintPageFormat page = PrintPageFormat::roll(width);
            ok = co_await dispatchPrint(outputs, pdf, station, job, page);
        }
        if (ok) co_return entry(code, S::success);
        co_return entry(code, S::failed, hot ? QStringLiteral("Lỗi đẩy in bếp nóng") : QStringLiteral("Lỗi đẩy in bếp bar"));
    } catch (...) {
        co_return entry(code, S::failed, failureText());
    }
}

// Prints the bar's cup labels, each as a job of its own, and sums them up in one entry. Whether
// the label printer is enabled is decided by printBill before the call.
QCoro::Task<StationPrintResult> StationPrinterDispatcher::printLabels(std::shared_ptr<PrintOutputs> outputs,
                                                                      BillData bill, PrinterConfig station,
                                                                      QSet<QString> skip) {
    if (skip.contains(kBarLabel)) co_return entry(kBarLabel, S::skippedNoItems);
    try {
        const BarLabelTemplate tpl = co_await BarLabelTemplate::load(outputs->services);
        const QList<QByteArray> labels = co_await BillPdfGenerator::generateBarLabels(bill, tpl);
        if (labels.isEmpty()) {
            // No labels can mean two things: with bar lines on the bill their making went wrong,
            // and without any there was nothing to make.
            if (!linesOf(bill, kBar).isEmpty())
                co_return entry(kBarLabel, S::failed, QStringLiteral("Tạo tem ly thất bại (không có món)"));
            co_return entry(kBarLabel, S::skippedNoItems);
        }
        const PrintPageFormat page = PrintPageFormat::label(tpl.widthMm(), tpl.heightMm());
        bool allPrinted = true;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // The index starts at 0 and keeps the job names of one bill apart: order A12 gives
            // tem_bar_A12_0, then tem_bar_A12_1.
            const QString job = QStringLiteral("tem_bar_") + bill.orderNumber + u'_' + QString::number(i);
            // A failed label does not stop the others.
            const QByteArray label = labels.at(i);
            const bool ok = co_await dispatchPrint(outputs, label, station, job, page);
            // One failed label makes the whole entry failed, even when the others came out; the
            // entry does not say which one it was.
            allPrinted = allPrinted && ok;
        }
        if (allPrinted) co_return entry(kBarLabel, S::success);
        co_return entry(kBarLabel, S::failed, QStringLiteral("In tem dán ly thất bại"));
    } catch (...) {
        co_return entry(kBarLabel, S::failed, failureText());
    }
}

// Runs a bill through its stations one after another and gathers one entry per station code. A
// receipt with hot-kitchen lines only, printed without trouble and without options, gives success
// for cashier and nong and skippedNoItems for bar. The helpers turn their exceptions into entries,
// so one failing station does not stop the next.
QCoro::Task<PrintDispatchResult> StationPrinterDispatcher::printBill(std::shared_ptr<PrintOutputs> outputs, BillData bill,
                                                                     StationPrintersState state, PrintBillOptions options) {
    PrintDispatchResult result;
    // The setup is applied to the bill first and the queues are resolved from its outcome.
    // Everything below has to use stations; state and routed still hold the earlier values.
    const StationPrintersState routed = applyPrintSetup(state, bill);
    const StationPrintersState stations = co_await outputs->queues->apply(routed);
    const QSet<QString> &skip = options.skipStationCodes;

    // When this block is passed over, the result has no cashier entry at all. A missing entry
    // therefore means that no receipt was asked for, which differs from skippedNoItems.
    if (!options.onlyKitchen && bill.billType == BillType::receipt) {
        if (skip.contains(kCashier)) {
            result.insert(kCashier, entry(kCashier, S::skippedNoItems));
        } else if (!stations.cashier.enabled || !hasChosenPrinter(stations.cashier)) {
            // Enabled without a printer chosen (a fresh machine's default) prints nowhere: that is
            // a machine without a receipt printer, not a printer that failed.
            result.insert(kCashier, entry(kCashier, S::notConfigured));
        } else {
            const StationPrintResult receipt = co_await printReceipt(outputs, bill, stations);
            result.insert(kCashier, receipt);
        }
    }
    // Ends a receipt-only job, such as a reprint, before any kitchen or label output. Together
    // with onlyKitchen it leaves the result empty.
    if (options.onlyReceipt) co_return result;

    // Template names differ from the result codes: the hot kitchen is bepNong here and nong as a
    // key.
    const QString hotTemplate = QStringLiteral("bepNong");
    const QString barTemplate = QStringLiteral("bepBar");
    // Each station is awaited before the next starts, so two stations that share a printer do not
    // send at the same time.
    const StationPrintResult hot = co_await printKitchen(outputs, bill, stations.bepNong, kNong, hotTemplate, skip);
    result.insert(kNong, hot);
    const StationPrintResult bar = co_await printKitchen(outputs, bill, stations.bepBar, kBar, barTemplate, skip);
    result.insert(kBar, bar);
    // A label printer that is off adds no entry, unlike a kitchen station that is off, which
    // reports notConfigured when it has lines.
    if (stations.barLabel.enabled) {
        const StationPrintResult labels = co_await printLabels(outputs, bill, stations.barLabel, skip);
        result.insert(kBarLabel, labels);
    }
    // Reports lines whose station has no printer of its own here, so that they do not go
    // unnoticed.
    for (const BillItem &item : bill.items) {
        const QString code = normalizeStationCode(item.stationCode);
        // The last test keeps one entry per code: of three lines at the same unknown station, the
        // first adds the entry and the other two are passed over.
        if (code == kNong || code == kBar || code == kCashier || result.value(code)) continue;
        result.insert(code, entry(code, S::notConfigured,
                                  QStringLiteral("Trạm ") + code + QStringLiteral(" chưa được cấu hình máy in")));
    }
    co_return result;
}

// Prints a report on the printer that reportPrinterConfig picks from the state. The answer of
// dispatchPrint is not passed on, so a refused job shows up in the print log and not at the
// caller.
QCoro::Task<> StationPrinterDispatcher::printReport(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf,
                                                    StationPrintersState state) {
    const PrinterConfig config = reportPrinterConfig(state);
    const QString job = QStringLiteral("bao_cao_doanh_thu");
    // The format is fixed at 80 mm, so the PDF is expected to be that wide. On the raster ways a
    // printer set to 58 mm still gets the full width, scaled down to its 384 dots.
    const PrintPageFormat page = PrintPageFormat::roll(80);
    co_await dispatchPrint(outputs, pdf, config, job, page);
}
