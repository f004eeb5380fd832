#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>

// Debian's Chromium without a window, driven through its DevTools protocol over one WebSocket:
// one page at a phone's size, taps at the middle of what a person would read, typed text, and
// pictures of the page. Every wait is bounded; a lost answer is a failure, never a retry.
class HeadlessChromium {
public:
    struct Options {
        int width = 390;  // CSS pixels
        int height = 844;
        QStringList extraArguments;  // such as --host-resolver-rules=...
    };

    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium &) = delete;
    HeadlessChromium &operator=(const HeadlessChromium &) = delete;

    // The program, or empty when this machine has none (the caller skips).
    static QString program();

    // Empty when the browser runs with one blank page attached, else what failed.
    QString start(const Options &options);
    void stop();

    // A command of the page's session; the result object, or {"error": ...}.
    QJsonObject call(const QString &method, const QJsonObject &params = {}, int timeoutMs = 15000);
    // Opens `url` and waits until its document has loaded.
    bool open(const QString &url);
    // The value of a script run in the page (promises awaited); undefined on a thrown error.
    QJsonValue eval(const QString &script);
    // Polls `condition` (a script giving true) until it holds or `timeoutMs` passes.
    bool waitFor(const QString &condition, int timeoutMs = 10000);
    // True when an element shown in the page has `text` as its own text.
    bool shows(const QString &text);
    bool waitForText(const QString &text, int timeoutMs = 10000) { return waitFor(textScript(text), timeoutMs); }
    // Taps the middle of the shown element whose text is `text` (or, with `label`, whose
    // aria-label is), a button before anything else and else the innermost, after scrolling it
    // into view; false when none is shown or something covers it.
    bool tap(const QString &text, bool label = false);
    // Types into the focused field as a keyboard would.
    bool type(const QString &text);
    // The page as a PNG in $MELVORA_SCREENS_DIR/<name>.png (default build/screens); the file or empty.
    QString screenshot(const QString &name);
    // Everything the page wrote to its console and the browser logged about it (refused
    // resources, policy violations, thrown errors).
    QStringList console() const { return m_console; }
    QString lastError() const { return m_lastError; }

private:
    QJsonObject send(const QString &method, const QJsonObject &params, const QString &session, int timeoutMs);
    void onMessage(const QString &text);
    static QString textScript(const QString &text);

    QProcess m_process;
    QTemporaryDir m_profile;
    QWebSocket m_socket;
    QString m_session;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_answers;
    QList<QJsonObject> m_events;
    QStringList m_console;
    QString m_lastError;
};
