/*
 * Turns ticket lines, test prints and drawer kicks into ESC/POS bytes and carries them to a
 * printer, either over a TCP socket or through the system's print queues. Printable text goes
 * through utf8(), which latinizes it and blanks control bytes, while printer commands and line
 * feeds are joined on around it. The static builders touch no socket, so their bytes can be looked
 * at without a printer. The network coroutines take address and payload by value, wait on
 * LanPrinterSocket under a set of time limits and turn its outcome into a PrintResult. The queue
 * coroutines answer a plain bool and leave the details on the console.
 */
#include "core/services/thermal_printer_service.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>

#include "core/clock/clock.h"
#include "platform/printing/lan_printer_socket.h"
#include "platform/printing/powershell_raw_job.h"

namespace {

using namespace std::chrono_literals;

// The lengths are spelled out because several commands hold a 0x00 byte. A constructor that
// measures up to the first zero would cut kAlignLeft from 3 bytes to 2, and the printer would take
// the next text byte as the missing argument.
const QByteArray kInit("\x1B\x40", 2);
const QByteArray kAlignCenter("\x1B\x61\x01", 3);
const QByteArray kAlignLeft("\x1B\x61\x00", 3);
const QByteArray kBold("\x1B\x45\x01", 3);
const QByteArray kBoldOff("\x1B\x45\x00", 3);
const QByteArray kDoubleSize("\x1B\x21\x30", 3);
const QByteArray kDoubleWidth("\x1B\x21\x20", 3);
const QByteArray kNormalSize("\x1B\x21\x00", 3);
const QByteArray kCutPartial("\x1D\x56\x42\x00", 4);
const QByteArray kDrawerPin2("\x1B\x70\x00\x19\xFA", 5);
const QByteArray kDrawerPin5("\x1B\x70\x01\x19\xFA", 5);
// A dashed line of 32 characters, the width the item lines are cut to fit; see truncatedName().
const QByteArray kRule = QByteArray(32, '-') + '\n';

// Text tickets and test prints: 5 s to connect, then 10 s for the socket to take every byte.
constexpr LanJobLimits kTicketLimits{5s, 10s};
constexpr LanJobLimits kDrawerLimits{2s, 2s, 100ms};
// A raster page prints as it is read, so the printer may take its time reading it.
constexpr LanJobLimits kRasterLimits{3s, 30s};

// The Vietnamese letters with a diacritic, lower case, grouped by their base letter.
const QHash<char16_t, char16_t> &latinMap() {
    // Built on the first call and shared afterwards; the language makes this initialisation happen
    // once even when threads race for it.
    static const QHash<char16_t, char16_t> map = [] {
        // Each key is one UTF-16 unit, so the letters in these strings must stay precomposed. If
        // an editor saved them as base letter plus combining mark, the loop below would map the
        // bare letter and the mark separately.
        const std::pair<char16_t, const char16_t *> groups[] = {
            {u'a', u"àáảãạăằắẳẵặâầấẩẫậ"}, {u'e', u"èéẻẽẹêềếểễệ"}, {u'i', u"ìíỉĩị"},
            {u'o', u"òóỏõọôồốổỗộơờớởỡợ"}, {u'u', u"ùúủũụưừứửữự"}, {u'y', u"ỳýỷỹỵ"},
            {u'd', u"đ"},
        };
        QHash<char16_t, char16_t> m;
        for (const auto &[base, letters] : groups) {
            for (const char16_t *p = letters; *p; ++p) {
                m.insert(*p, base);
                // The upper-case pairs are derived, so the table lists lower case alone: ế→e also
                // gives Ế→E, and đ→d gives Đ→D.
                m.insert(QChar(*p).toUpper().unicode(), QChar(base).toUpper().unicode());
            }
        }
        return m;
    }();
    return map;
}

// Shortens a name to at most 26 UTF-16 units: 26 pass whole, while 30 become the first 24 plus
// "..". With a quantity in front, "1234x " (6) and a full name (26) just fill the 32 columns of
// kRule.
QString truncatedName(const QString &name) {
    if (name.size() <= 26) return name;
    int keep = 24;
    // Index 23 is the last unit kept. If it opens a surrogate pair, 23 units stay and the result
    // is 25 long.
    if (name.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
    return name.left(keep) + QStringLiteral("..");
}

// Goes through qint64 so that a double prints as a plain integer, 2.0 as "2"; a fraction is
// dropped towards zero.
QString quantityText(double quantity) { return QString::number(qint64(quantity)); }

}  // namespace

ThermalPrinterService::ThermalPrinterService(std::shared_ptr<SystemPrinters> system, quint16 lanPort)
    : m_system(std::move(system)), m_port(lanPort) {}

QString ThermalPrinterService::endpoint(const QString &address) const {
    return address + u':' + QString::number(m_port);
}

// ---- Text ----

QString ThermalPrinterService::latinize(const QString &text) {
    // Letters are replaced one for one, so the text keeps its length and a name cut to 26 before
    // this step still has 26 units after it.
    const auto &map = latinMap();
    QString out = text;
    for (QChar &c : out) {
        const auto it = map.constFind(c.unicode());
        if (it != map.constEnd()) c = QChar(*it);
    }
    return out;
}

QByteArray ThermalPrinterService::utf8(const QString &text) {
    QByteArray bytes = latinize(text).toUtf8();
    for (char &b : bytes) {
        // The cast to uchar is needed where char is signed: the bytes of a multi-byte character
        // are 0x80 and up, would compare as negative and be blanked. As they are, they never
        // match, so replacing single bytes cannot split a character. A line feed inside the text
        // becomes a space too, which is why callers add '\n' outside.
        if (uchar(b) < 0x20 || uchar(b) == 0x7F) b = ' ';
    }
    return bytes;
}

QString ThermalPrinterService::formatTime(qint64 ms) {
    // Both branches are brought to local time before formatting. Hours and minutes are padded but
    // day and month are not, as in "08:05 3/7/2025".
    const QDateTime at = (ms == 0 ? Clock::now() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)).toLocalTime();
    return at.toString(QStringLiteral("HH:mm")) + u' ' + QString::number(at.date().day()) + u'/' +
           QString::number(at.date().month()) + u'/' + QString::number(at.date().year());
}

// Lays out the ticket from top to bottom as one job. Printer modes stay on until changed, so each
// block sets what it needs and turns bold or large type off before the smaller text that follows.
QByteArray ThermalPrinterService::kitchenTicketBytes(const QList<TicketItemData> &lines, int round, qint64 timeMs,
                                                     const QString &tableLabel,
                                                     const std::optional<QString> &staffName) {
    QByteArray out;
    out += kInit + kAlignCenter + kDoubleSize + kBold + utf8(QStringLiteral("MELVORA POS")) + '\n';
    out += kNormalSize + kBoldOff + utf8(QStringLiteral("Phieu Bep")) + '\n';
    out += utf8(formatTime(timeMs)) + '\n';
    out += kRule;
    out += kAlignLeft + kBold + kDoubleWidth + utf8(tableLabel + QStringLiteral("  Dot ") + QString::number(round)) + '\n';
    out += kNormalSize + kBoldOff + utf8(QStringLiteral("Khu: Khu Vực")) + '\n';
    // An absent and an empty staff name are treated alike: the line is left out.
    if (staffName && !staffName->isEmpty()) out += utf8(QStringLiteral("NV goi mon: ") + *staffName) + '\n';
    out += kRule;
    for (const TicketItemData &line : lines) {
        // The name is cut before utf8() because the limit counts characters; cutting the encoded
        // bytes could end in the middle of one.
        out += kBold + utf8(quantityText(line.quantity) + QStringLiteral("x ") + truncatedName(line.name)) + '\n';
        out += kBoldOff;
        for (const QString &modifier : line.modifiers) out += utf8(QStringLiteral("   + ") + modifier) + '\n';
        if (line.note && !line.note->isEmpty()) out += utf8(QStringLiteral("   Ghi chu: ") + *line.note) + '\n';
    }
    out += kRule;
    // The three extra line feeds move the closing text away from the print head before the cut.
    out += kAlignCenter + utf8(QStringLiteral("--- HET PHIEU ---")) + '\n' + QByteArray(3, '\n');
    out += kCutPartial;
    return out;
}

QByteArray ThermalPrinterService::testPrintBytes(const QString &address, quint16 port) {
    QByteArray out;
    out += kInit + kAlignCenter + kBold + utf8(QStringLiteral("MELVORA POS")) + '\n';
    out += kBoldOff + utf8(QStringLiteral("Ket noi thanh cong!")) + '\n';
    out += utf8(QStringLiteral("IP: ") + address + u':' + QString::number(port)) + '\n';
    out += QByteArray(3, '\n') + kCutPartial;
    return out;
}

// Both pulses travel in one job, so a drawer wired to either pin opens without a setting that says
// which.
QByteArray ThermalPrinterService::drawerKickBytes() { return kDrawerPin2 + kDrawerPin5; }

// ---- Network printers ----

QCoro::Task<PrintResult> ThermalPrinterService::printKitchenTicket(QList<TicketItemData> lines, QString address,
                                                                   int round, qint64 timeMs, QString tableLabel,
                                                                   std::optional<QString> staffName) {
    const QByteArray bytes = kitchenTicketBytes(lines, round, timeMs, tableLabel, staffName);
    // Worked out before the await, as are the ticket's bytes, so nothing after the suspension
    // reads a member. With a timeMs of 0 the ticket shows the time before connecting, however long
    // the printer takes to answer.
    const QString where = endpoint(address);
    const LanJobOutcome outcome = co_await LanPrinterSocket::send(address, m_port, bytes, kTicketLimits);
    if (outcome.ok) co_return PrintResult::success();
    co_return PrintResult::connectionError(QStringLiteral("Không kết nối được: ") + outcome.error + QStringLiteral(" (") +
                                           where + u')');
}

// The bytes go out as given, without utf8(), since blanking control values would destroy raster
// data. The socket gets 30 s to take them, against 10 s for a text ticket.
QCoro::Task<PrintResult> ThermalPrinterService::printRaw(QString address, QByteArray bytes) {
    const QString where = endpoint(address);
    const LanJobOutcome outcome = co_await LanPrinterSocket::send(address, m_port, bytes, kRasterLimits);
    if (outcome.ok) co_return PrintResult::success();
    co_return PrintResult::connectionError(QStringLiteral("Không kết nối được: ") + outcome.error + QStringLiteral(" (") +
                                           where + u')');
}

QCoro::Task<PrintResult> ThermalPrinterService::checkReachable(QString address) {
    const LanJobOutcome outcome = co_await LanPrinterSocket::probe(address, m_port, 3s);
    co_return outcome.ok ? PrintResult::success() : PrintResult::connectionError(outcome.error);
}

QCoro::Task<PrintResult> ThermalPrinterService::testConnection(QString address) {
    const QByteArray bytes = testPrintBytes(address, m_port);
    // Sends a real slip, so success covers the whole way that a ticket takes, unlike
    // checkReachable(), which only probes the port.
    const LanJobOutcome outcome = co_await LanPrinterSocket::send(address, m_port, bytes, kTicketLimits);
    co_return outcome.ok ? PrintResult::success() : PrintResult::connectionError(outcome.error);
}

QCoro::Task<PrintResult> ThermalPrinterService::openCashDrawer(QString address) {
    qDebug().noquote() << QStringLiteral("[openCashDrawer] Connecting to IP: ") + address;
    const QByteArray kick = drawerKickBytes();
    const LanJobOutcome outcome = co_await LanPrinterSocket::send(address, m_port, kick, kDrawerLimits);
    if (outcome.ok) {
        qDebug().noquote() << QStringLiteral("[openCashDrawer] Sent drawer kick command successfully.");
    } else {
        qDebug().noquote() << QStringLiteral("[openCashDrawer Error] Failed to kick drawer on ") + address +
                                  QStringLiteral(": ") + outcome.error;
    }
    co_return outcome.ok ? PrintResult::success() : PrintResult::connectionError(outcome.error);
}

// ---- System print queues ----

QCoro::Task<bool> ThermalPrinterService::sendRawWindows(QString printerName, QByteArray bytes) {
    // Two kinds of failure come back. A set `failure` is printed by itself and answers false;
    // otherwise the job's output is printed, with its error output added when `ok` is false, and
    // `ok` is the answer.
    const SystemPrintAnswer answer = co_await m_system->sendRaw(printerName, bytes, RawJobKind::Data);
    if (answer.failure) {
        qDebug().noquote() << QStringLiteral("[sendRawWindows Error] ") + *answer.failure;
        co_return false;
    }
    qDebug().noquote() << QStringLiteral("[sendRawWindows] ") + printerName + u' ' + answer.output + u' ' +
                              (answer.ok ? QString() : answer.errorOutput);
    co_return answer.ok;
}

QCoro::Task<bool> ThermalPrinterService::openCashDrawerWindows(QString printerName) {
    const QByteArray kick = drawerKickBytes();
    // The same path as sendRawWindows(), but marked as a drawer kick so that the print system can
    // tell it from a document.
    const SystemPrintAnswer answer = co_await m_system->sendRaw(printerName, kick, RawJobKind::DrawerKick);
    if (answer.failure) {
        qDebug().noquote() << QStringLiteral("[openCashDrawerWindows Error] ") + *answer.failure;
        co_return false;
    }
    qDebug().noquote() << QStringLiteral("[openCashDrawerWindows] ") + answer.output + u' ' +
                              (answer.ok ? QString() : answer.errorOutput);
    co_return answer.ok;
}

QString ThermalPrinterService::encodePowerShell(const QString &script) { return powershell_raw::encodePowerShell(script); }
