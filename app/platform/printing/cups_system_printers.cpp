/*
 * Lists the queues of a CUPS scheduler and submits documents to them through function pointers
 * looked up in a CupsLibrary. Both printing calls go through submit(), which settles the queue
 * name, checks the queue's state, then creates the job, sends its one document and finishes it,
 * all on one connection. Listing opens a connection of its own and folds the flat attribute list
 * of the reply into printers. Connections and IPP messages sit in owning pointers, so early
 * returns release them. The coroutines never suspend on the network: the libcups calls block the
 * calling thread.
 */
#include "platform/printing/cups_system_printers.h"

#include "platform/printing/cups_library.h"

#include <sys/socket.h>

#include <memory>

namespace {

// The units differ because the libcups calls do: httpConnect2 takes milliseconds, httpSetTimeout
// takes seconds.
constexpr int kConnectMs = 5000;
constexpr double kIoSeconds = 10.0;

// The deleter carries the function pointer because httpClose is known only after the run-time
// lookup. unique_ptr skips the deleter for a null pointer, so a failed connection needs no special
// case.
struct HttpCloser {
    decltype(&::httpClose) close;
    void operator()(http_t *http) const { close(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;
struct IppDeleter {
    decltype(&::ippDelete) destroy;
    void operator()(ipp_t *ipp) const { destroy(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// Takes ownership of `ipp`, which may be null when a request got no reply.
Ipp owned(const CupsLibrary &cups, ipp_t *ipp) { return Ipp(ipp, IppDeleter{cups.ippDelete}); }

// Copies the text, which belongs to libcups and may be replaced by a later call.
QString lastCupsError(const CupsLibrary &cups) { return QString::fromUtf8(cups.cupsLastErrorString()); }

struct Endpoint {
    QByteArray host;
    int port = 0;
};

// The configured server wins over CUPS_SERVER, which is read afresh on each call, and libcups' own
// choice comes last. For example "printhost:8631" gives host "printhost" and port 8631, while
// plain "printhost" gets the port from ippPort().
Endpoint endpointOf(const CupsLibrary &cups, const QString &configured) {
    QString server = configured;
    if (server.isEmpty()) server = qEnvironmentVariable("CUPS_SERVER");
    if (server.isEmpty()) {
        // Clears any server name set earlier in the process, so that cupsServer() reports the
        // system's choice.
        cups.cupsSetServer(nullptr);
        return {QByteArray(cups.cupsServer()), cups.ippPort()};
    }
    Endpoint endpoint{server.toUtf8(), cups.ippPort()};
    // "host:port"; a socket path or a bracketed IPv6 address without a port keeps its text whole.
    const int colon = server.lastIndexOf(u':');
    // The last colon counts, so "[::1]:8631" splits into "[::1]" and 8631, while "[::1]" ends in a
    // bracket and stays whole. A colon at position 0 would leave no host and is not split.
    if (!server.startsWith(u'/') && colon > 0 && !server.endsWith(u']')) {
        bool ok = false;
        const int port = server.mid(colon + 1).toInt(&ok);
        // When the text after the colon is not a number, the endpoint keeps the whole text and the
        // default port.
        if (ok) endpoint = {server.left(colon).toUtf8(), port};
    }
    return endpoint;
}

Http connectTo(const CupsLibrary &cups, const Endpoint &endpoint) {
    Http http(cups.httpConnect2(endpoint.host.constData(), endpoint.port, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, kConnectMs, nullptr),
              HttpCloser{cups.httpClose});
    // Without a callback to ask for more time, a transfer that stalls past the limit ends as an
    // error.
    if (http) cups.httpSetTimeout(http.get(), kIoSeconds, nullptr, nullptr);
    return http;
}

// Queue names go into request paths: refuse what CUPS itself never allows in a name.
bool isValidQueueName(const QString &name) {
    // The length is counted in UTF-16 units: 127 pass, 128 are refused.
    if (name.isEmpty() || name.size() > 127) return false;
    for (const QChar c : name) {
        // The first test covers the control characters and the space, so "Front Desk" is refused
        // and "Front_Desk" passes. A slash, '?' or '#' would change the meaning of the path the
        // name is put into.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'/' || c == u'#' || c == u'\\' || c == u'?') return false;
    }
    return true;
}

QByteArray printerUri(const CupsLibrary &cups, const QString &name) {
    char uri[1024];
    const QByteArray resource = "/printers/" + name.toUtf8();
    cups.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", cups.ippPort(),
                         resource.constData());
    return QByteArray(uri);
}

// The IPP success codes come first in the numbering and end with this one, so one comparison
// covers them, including successes with remarks. A null response, meaning no reply, counts as
// failure.
bool succeeded(const CupsLibrary &cups, ipp_t *response) {
    return response && cups.ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::optional<QString> defaultPrinter(const CupsLibrary &cups, http_t *http) {
    Ipp request = owned(cups, cups.ippNewRequest(IPP_OP_CUPS_GET_DEFAULT));
    static const char *const attributes[] = {"printer-name"};
    cups.ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, attributes);
    // cupsDoRequest frees the request whatever the result, hence release(): keeping ownership here
    // would free it twice.
    Ipp response = owned(cups, cups.cupsDoRequest(http, request.release(), "/"));
    if (!succeeded(cups, response.get())) return std::nullopt;
    ipp_attribute_t *attribute = cups.ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
    if (!attribute) return std::nullopt;
    return QString::fromUtf8(cups.ippGetString(attribute, 0, nullptr));
}

// Why the queue cannot take a job now, or nullopt when it can.
std::optional<QString> whyNotReady(const CupsLibrary &cups, http_t *http, const QString &name) {
    Ipp request = owned(cups, cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES));
    const QByteArray uri = printerUri(cups, name);
    cups.ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    static const char *const attributes[] = {"printer-state", "printer-is-accepting-jobs"};
    cups.ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, attributes);
    Ipp response = owned(cups, cups.cupsDoRequest(http, request.release(), "/"));
    if (!succeeded(cups, response.get())) return QStringLiteral("printer %1: %2").arg(name, lastCupsError(cups));
    // Only a stopped queue is refused; a busy one passes and the job waits its turn. An attribute
    // absent from the reply does not block the job either.
    if (ipp_attribute_t *state = cups.ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
        state && cups.ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
        return QStringLiteral("printer %1 is stopped").arg(name);
    }
    if (ipp_attribute_t *accepting = cups.ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        accepting && !cups.ippGetBoolean(accepting, 0)) {
        return QStringLiteral("printer %1 is not accepting jobs").arg(name);
    }
    return std::nullopt;
}

}  // namespace

CupsSystemPrinters::CupsSystemPrinters(QString server, QByteArray libcups)
    : m_server(std::move(server)), m_libcups(std::move(libcups)) {}

// The library is tried once per object, and concurrent first callers wait for that attempt. A
// failure is remembered too: later calls return nullptr without trying again.
const CupsLibrary *CupsSystemPrinters::cups() const {
    std::call_once(m_opening, [this] { m_cups = CupsLibrary::open(m_libcups.constData()); });
    return m_cups.get();
}

// An empty list means there are no printers, either because libcups is missing or because the
// scheduler has no queue. nullopt means the scheduler could not be reached or refused the request,
// so the printers are unknown.
QCoro::Task<std::optional<QList<SystemPrinterInfo>>> CupsSystemPrinters::listPrinters() {
    QList<SystemPrinterInfo> printers;
    const CupsLibrary *cups = this->cups();
    if (!cups) co_return printers;
    Http http = connectTo(*cups, endpointOf(*cups, m_server));
    if (!http) co_return std::nullopt;
    Ipp request = owned(*cups, cups->ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    static const char *const attributes[] = {"printer-name", "printer-info"};
    cups->ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, attributes);
    Ipp response = owned(*cups, cups->cupsDoRequest(http.get(), request.release(), "/"));
    if (!response) co_return std::nullopt;
    if (cups->ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) co_return printers;  // no queue at all
    if (!succeeded(*cups, response.get())) co_return std::nullopt;
    // One printer per attribute group; groups are separated by an attribute without a name.
    SystemPrinterInfo current;
    bool inPrinter = false;
    // Take a reply with the operation attributes, a separator, A's name and info, a separator, and
    // B's name: A is appended at the second separator, B only by the check after the loop.
    for (ipp_attribute_t *a = cups->ippFirstAttribute(response.get()); a; a = cups->ippNextAttribute(response.get())) {
        const char *name = cups->ippGetName(a);
        if (cups->ippGetGroupTag(a) != IPP_TAG_PRINTER || !name) {
            if (inPrinter && !current.name.isEmpty()) printers.append(current);
            // Starting from an empty record keeps one printer's comment from passing to the next
            // when that one has no printer-info.
            current = {};
            inPrinter = false;
            continue;
        }
        inPrinter = true;
        if (qstrcmp(name, "printer-name") == 0) current.name = QString::fromUtf8(cups->ippGetString(a, 0, nullptr));
        if (qstrcmp(name, "printer-info") == 0) current.comment = QString::fromUtf8(cups->ippGetString(a, 0, nullptr));
    }
    // No separator follows the last group, so it is stored here; as in the loop, a group without a
    // name is dropped.
    if (inPrinter && !current.name.isEmpty()) printers.append(current);
    co_return printers;
}

QCoro::Task<SystemPrintAnswer> CupsSystemPrinters::printPdf(QString printer, QByteArray pdf, QString jobName) {
    co_return submit(printer, jobName, CUPS_FORMAT_PDF, pdf);
}

// The raw format tells CUPS to hand the bytes on without converting them. `kind` makes no
// difference here.
QCoro::Task<SystemPrintAnswer> CupsSystemPrinters::sendRaw(QString queue, QByteArray bytes, RawJobKind kind) {
    Q_UNUSED(kind);
    co_return submit(queue, kRawJobName, CUPS_FORMAT_RAW, bytes);
}

SystemPrintAnswer CupsSystemPrinters::submit(const QString &printer, const QString &title, const char *format,
                                             const QByteArray &bytes) const {
    const CupsLibrary *cups = this->cups();
    if (!cups) return SystemPrintAnswer::failed(kNoCupsText);
    Http http = connectTo(*cups, endpointOf(*cups, m_server));
    if (!http) return SystemPrintAnswer::failed(QStringLiteral("scheduler unreachable: ") + lastCupsError(*cups));
    QString name = printer;
    if (name.isEmpty()) {
        const std::optional<QString> fallback = defaultPrinter(*cups, http.get());
        if (!fallback) return SystemPrintAnswer::failed(QStringLiteral("no default printer"));
        name = *fallback;
    }
    // Checked after the default is filled in, so that a name given by the scheduler meets the same
    // rule as one given by the caller.
    if (!isValidQueueName(name)) return SystemPrintAnswer::failed(QStringLiteral("invalid printer name"));
    if (const std::optional<QString> why = whyNotReady(*cups, http.get(), name)) return SystemPrintAnswer::failed(*why);

    const QByteArray queue = name.toUtf8();
    const QByteArray titleBytes = title.toUtf8();
    const int job = cups->cupsCreateJob(http.get(), queue.constData(), titleBytes.constData(), 0, nullptr);
    if (job <= 0) return SystemPrintAnswer::failed(lastCupsError(*cups));
    // The final 1 marks this as the job's last document, so the scheduler need not wait for more.
    if (cups->cupsStartDocument(http.get(), queue.constData(), job, titleBytes.constData(), format, 1) != HTTP_STATUS_CONTINUE) {
        return SystemPrintAnswer::failed(lastCupsError(*cups));
    }
    // Empty input skips the write, but the document is still started and finished.
    if (!bytes.isEmpty() &&
        cups->cupsWriteRequestData(http.get(), bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        cups->cupsFinishDocument(http.get(), queue.constData());
        return SystemPrintAnswer::failed(lastCupsError(*cups));
    }
    // The scheduler gives its verdict on the document only here, so success cannot be reported any
    // earlier.
    if (cups->cupsFinishDocument(http.get(), queue.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        return SystemPrintAnswer::failed(lastCupsError(*cups));
    }
    SystemPrintAnswer answer;
    answer.ok = true;
    // Job 42 on queue "desk" reads "request id is desk-42".
    answer.output = QStringLiteral("request id is %1-%2").arg(name).arg(job);
    return answer;
}
