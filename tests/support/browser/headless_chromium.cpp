/*
 * Starts Chromium with a throwaway profile, connects to its DevTools WebSocket and turns page
 * actions into protocol commands. start() must succeed first, as it stores the session id that
 * call() puts on each command. send() numbers a command and keeps the event loop turning until
 * onMessage() has filed the answer with that number in m_answers; messages without a number are
 * events, of which console output and errors go to m_console. Above that, eval() runs scripts, and
 * waitFor(), shows() and tap() are built on it. Failures leave their text in m_lastError, except
 * those of start(), which returns its own.
 */
#include "tests/support/browser/headless_chromium.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

namespace {

// Used twice: for the process to start, and then for the port file and the socket together.
constexpr int kStartTimeoutMs = 30000;

// Makes a script literal by writing a one-element JSON array and cutting off its brackets:
// ["a\"b"] becomes "a\"b". Quotes, backslashes and line breaks are escaped on the way, so page
// text can be placed inside a script.
QString quoted(const QString &text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
}

// Keeps the event loop turning (the proxy of a test lives on it) for at most `ms`.
void spin(int ms) { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, ms); }

}  // namespace

HeadlessChromium::HeadlessChromium() {
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) { onMessage(text); });
}

HeadlessChromium::~HeadlessChromium() {
    // The browser has to be gone before its profile is changed and removed, or it could still
    // write files there.
    stop();
    // The browser leaves read-only files in its profile, which the folder's own removal skips.
    QDirIterator it(m_profile.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Rights are added to those present. Folders need the execute right as well, or their
        // entries cannot be reached for removal.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner |
                                        QFileDevice::ExeOwner);
    }
    m_profile.remove();
}

QString HeadlessChromium::program() {
    for (const QString &name : {QStringLiteral("chromium"), QStringLiteral("chromium-browser")}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty()) return path;
    }
    return {};
}

QString HeadlessChromium::start(const Options &options) {
    const QString exe = program();
    if (exe.isEmpty()) return QStringLiteral("no chromium on this machine");
    if (!m_profile.isValid()) return QStringLiteral("no folder for the browser profile");
    // Port 0 lets the browser pick a free one, so browsers running side by side do not collide;
    // the choice is read back from the profile below.
    QStringList args = {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                        QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                        QStringLiteral("--disable-sync"), QStringLiteral("--disable-dev-shm-usage"),
                        QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--remote-debugging-port=0"),
                        QStringLiteral("--window-size=%1,%2").arg(options.width).arg(options.height)};
    args += options.extraArguments;
    args << QStringLiteral("about:blank");
    m_process.setProgram(exe);
    m_process.setArguments(args);
#ifdef Q_OS_LINUX
    // A test program that crashes must not leave its browser running.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Both output streams go to one log file inside the profile, which disappears with it.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QDir(m_profile.path()).filePath(QStringLiteral("chromium.log")));
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) return QStringLiteral("chromium did not start");

    // The browser names its DevTools port and path in this file once it listens.
    QFile active(QDir(m_profile.path()).filePath(QStringLiteral("DevToolsActivePort")));
    QStringList lines;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (lines.size() < 2 && !deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) return QStringLiteral("chromium stopped at start");
        if (active.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(active.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            active.close();
        }
        if (lines.size() < 2) QThread::msleep(50);
    }
    if (lines.size() < 2) return QStringLiteral("chromium named no DevTools port");
    m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines[0].trimmed(), lines[1].trimmed())));
    while (m_socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // Being unconnected is not enough to call it a failure; the socket must also report a
        // specific error.
        if (m_socket.state() == QAbstractSocket::UnconnectedState && m_socket.error() != QAbstractSocket::UnknownSocketError)
            return QStringLiteral("DevTools socket: ") + m_socket.errorString();
        // The socket makes progress only while events are processed, so a plain sleep would never
        // see it connect.
        spin(50);
    }
    if (m_socket.state() != QAbstractSocket::ConnectedState) return QStringLiteral("DevTools socket did not open");

    // There is no page session yet, so this command and the next go to the browser itself, with an
    // empty session.
    const QJsonObject target = send(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, {}, 15000);
    const QString targetId = target.value("targetId").toString();
    if (targetId.isEmpty()) return QStringLiteral("no page: ") + QJsonDocument(target).toJson(QJsonDocument::Compact);
    const QJsonObject attached =
        send(QStringLiteral("Target.attachToTarget"), {{"targetId", targetId}, {"flatten", true}}, {}, 15000);
    // With "flatten" the page shares this one socket, and its commands are told apart by this id.
    m_session = attached.value("sessionId").toString();
    if (m_session.isEmpty()) return QStringLiteral("not attached to the page");
    // Console calls and exceptions are reported only once Runtime is enabled, and log entries only
    // once Log is, so this comes before any page is opened.
    call(QStringLiteral("Page.enable"));
    call(QStringLiteral("Runtime.enable"));
    call(QStringLiteral("Log.enable"));
    // A scale of 1 makes one picture pixel per CSS pixel: the default size gives screenshots of
    // 390 by 844.
    const QJsonObject metrics = call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                                     {{"width", options.width}, {"height", options.height}, {"deviceScaleFactor", 1},
                                      {"mobile", true}});
    if (metrics.contains("error")) return QStringLiteral("no phone viewport");
    return {};
}

// Each step checks the state first, so a second call, such as the destructor's after an explicit
// stop, does nothing. The browser gets 5 seconds to end by itself before it is killed.
void HeadlessChromium::stop() {
    if (m_socket.state() == QAbstractSocket::ConnectedState) m_socket.close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void HeadlessChromium::onMessage(const QString &text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // An id marks the answer to a command; send() is waiting for it and takes it out again.
    if (message.contains("id")) {
        m_answers.insert(message.value("id").toInt(), message);
        return;
    }
    const QString method = message.value("method").toString();
    const QJsonObject params = message.value("params").toObject();
    if (method == QLatin1String("Runtime.consoleAPICalled")) {
        QStringList parts;
        // Only arguments with a plain value give text: console.log("n", 3) becomes "log: n 3",
        // while an object adds an empty part.
        for (const QJsonValue &arg : params.value("args").toArray())
            parts << arg.toObject().value("value").toVariant().toString();
        m_console << params.value("type").toString() + QStringLiteral(": ") + parts.join(QLatin1Char(' '));
    } else if (method == QLatin1String("Log.entryAdded")) {
        const QJsonObject entry = params.value("entry").toObject();
        m_console << entry.value("level").toString() + QStringLiteral(": ") + entry.value("text").toString();
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        m_console << QStringLiteral("exception: ") +
                         params.value("exceptionDetails").toObject().value("exception").toObject().value("description").toString();
    }
}

QJsonObject HeadlessChromium::send(const QString &method, const QJsonObject &params, const QString &session, int timeoutMs) {
    // Ids are never reused, so an answer that comes after its time-out cannot be mistaken for that
    // of a later command.
    const int id = m_nextId++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty()) message.insert("sessionId", session);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // The answer arrives through onMessage() while spin() processes events. The wait also ends
    // when the socket closes, as no answer can come then.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_answers.contains(id) && !deadline.hasExpired() && m_socket.state() == QAbstractSocket::ConnectedState) spin(20);
    if (!m_answers.contains(id)) {
        m_lastError = method + QStringLiteral(": no answer");
        return {{"error", m_lastError}};
    }
    const QJsonObject answer = m_answers.take(id);
    // The protocol's error object is reduced to one string under "error", the same shape as a
    // time-out, so callers test a single key.
    if (answer.contains("error")) {
        m_lastError = method + QStringLiteral(": ") + answer.value("error").toObject().value("message").toString();
        return {{"error", m_lastError}};
    }
    return answer.value("result").toObject();
}

QJsonObject HeadlessChromium::call(const QString &method, const QJsonObject &params, int timeoutMs) {
    return send(method, params, m_session, timeoutMs);
}

bool HeadlessChromium::open(const QString &url) {
    const QJsonObject r = call(QStringLiteral("Page.navigate"), {{"url", url}});
    // A page that cannot be loaded is still a successful command, with the reason in "errorText";
    // a failed command has "error". Only one is normally present and the other adds an empty
    // string.
    if (r.contains("error") || r.contains("errorText")) {
        m_lastError = QStringLiteral("navigate: ") + r.value("errorText").toString() + r.value("error").toString();
        return false;
    }
    // The blank page from the start is already complete, so the readiness test alone could pass
    // before the new document is there.
    return waitFor(QStringLiteral("document.readyState === 'complete' && location.href !== 'about:blank'"));
}

QJsonValue HeadlessChromium::eval(const QString &script) {
    // returnByValue asks for the value itself instead of a handle to an object in the page.
    const QJsonObject r = call(QStringLiteral("Runtime.evaluate"),
                               {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    if (r.contains("exceptionDetails")) {
        m_lastError = QStringLiteral("script: ") + r.value("exceptionDetails").toObject().value("text").toString();
        return QJsonValue(QJsonValue::Undefined);
    }
    // If the command itself failed there is no "result", so this is undefined too, and send() has
    // already set the error.
    return r.value("result").toObject().value("value");
}

bool HeadlessChromium::waitFor(const QString &condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // toBool() is false for anything but a JSON true, so !! turns values such as 1 or "abc"
        // into one. The parentheses keep a condition like a || b whole.
        if (eval(QStringLiteral("!!(") + condition + QLatin1Char(')')).toBool()) return true;
        // Checked after the condition, so even a time-out of 0 evaluates it once.
        if (deadline.hasExpired()) return false;
        spin(100);
    }
}

// The match is exact after trimming, and the element must have a layout box, which excludes one
// with display:none. shows() asks once with this script and waitForText() polls it.
QString HeadlessChromium::textScript(const QString &text) {
    // An element's own text: its text nodes, not its children's (an icon beside a text).
    return QStringLiteral("(function(t){var all=document.body.querySelectorAll('*');for(var i=0;i<all.length;i++){"
                          "var e=all[i],own='';e.childNodes.forEach(function(n){if(n.nodeType===3)own+=n.textContent;});"
                          "if(own.trim()===t&&e.getClientRects().length>0)return true;}return false;})(%1)")
        .arg(quoted(text));
}

bool HeadlessChromium::shows(const QString &text) { return eval(textScript(text)).toBool(); }

// The first matching button replaces any other match, and from then on only smaller buttons count.
// Say a 300x60 div, a 100x40 button in it and a 60x20 span in that all have the text: the div is
// taken first, the button replaces it, and the span is skipped although it is smaller. Without a
// button the smallest area wins, which is usually the innermost element.
bool HeadlessChromium::tap(const QString &text, bool label) {
    // The innermost shown element with that text or label, brought to the middle of the screen.
    const QString find = QStringLiteral(
        "(function(t,byLabel){var all=document.body.querySelectorAll('*');var best=null,area=1e12,button=false;"
        "for(var i=0;i<all.length;i++){var e=all[i];"
        "var own='';e.childNodes.forEach(function(n){if(n.nodeType===3)own+=n.textContent;});"
        "var hit=byLabel?e.getAttribute('aria-label')===t:(e.textContent.trim()===t||own.trim()===t);"
        "if(!hit)continue;var r=e.getBoundingClientRect();if(r.width<=0||r.height<=0)continue;"
        "var b=e.tagName==='BUTTON';if(button&&!b)continue;"
        "if((b&&!button)||r.width*r.height<area){best=e;area=r.width*r.height;button=b;}}"
        "if(!best)return null;best.scrollIntoView({block:'center',inline:'center'});"
        "var q=best.getBoundingClientRect();var x=q.left+q.width/2,y=q.top+q.height/2;"
        "var top=document.elementFromPoint(x,y);if(!top||!(best.contains(top)||top.contains(best)))return null;"
        "return {x:x,y:y};})(%1,%2)")
                             .arg(quoted(text), label ? QStringLiteral("true") : QStringLiteral("false"));
    // The script scrolls before it measures, because mouse events take viewport coordinates. It
    // gives null when the element at that point is neither inside the match nor around it, so a
    // covering dialog ends up as "nothing to tap".
    const QJsonObject at = eval(find).toObject();
    if (at.isEmpty()) {
        m_lastError = QStringLiteral("nothing to tap: ") + text;
        return false;
    }
    const double x = at.value("x").toDouble(), y = at.value("y").toDouble();
    const QJsonObject move{{"type", "mouseMoved"}, {"x", x}, {"y", y}};
    // "button" names the one that changes, "buttons" is the set held down: 1 while the left is
    // pressed, 0 after its release.
    QJsonObject press{{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}};
    QJsonObject release = press;
    release.insert("type", "mouseReleased");
    release.insert("buttons", 0);
    // The order matters: the page makes a click from a press and a release at the same place. The
    // first failed event ends the tap, with its error set by send().
    for (const QJsonObject &event : {move, press, release})
        if (call(QStringLiteral("Input.dispatchMouseEvent"), event).contains("error")) return false;
    return true;
}

// The whole text arrives in one command, not key by key, so the field needs the focus beforehand,
// for example from tap().
bool HeadlessChromium::type(const QString &text) {
    return !call(QStringLiteral("Input.insertText"), {{"text", text}}).contains("error");
}

QString HeadlessChromium::screenshot(const QString &name) {
    // Let the last taps' redraws and short effects finish first.
    spin(300);
    const QJsonObject r = call(QStringLiteral("Page.captureScreenshot"), {{"format", "png"}});
    // A failed command has no "data", which decodes to nothing and ends in the empty result below.
    const QByteArray png = QByteArray::fromBase64(r.value("data").toString().toLatin1());
    if (png.isEmpty()) return {};
    QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR");
    // This default is relative to the folder the test program runs in.
    if (dir.isEmpty()) dir = QStringLiteral("build/screens");
    if (!QDir().mkpath(dir)) return {};
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    QFile out(file);
    // A partly written picture counts as a failure, so a returned name stands for a full file.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size()) return {};
    return file;
}
