/*
 * Drives the product form's online picture search through real HTTP against a stub server on
 * loopback. A test installs a handler for the search path and the picture paths, opens the form
 * with open(), types a name, clicks search and then follows either the picker sheet or the form's
 * error line. A tapped tile is downloaded and its bytes are held by the form. The stub, window and
 * HTTP client are shared by the tests, so cleanup() closes the sheets and clears the recorded
 * requests between them.
 */
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/services/platewise_client.h"
#include "core/services/qt_http_client.h"
#include "core/theme/app_theme.h"
#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/platewise_picker_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/product_form_field.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// A small one-colour PNG. The same colour gives the same bytes again, which lets a test compare a
// download with a fresh call.
QByteArray picture(QColor color) {
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(color);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The type defaults to PNG whatever the status, so a 404 with a picture body can be refused for
// its status alone.
ScriptedResponse bytes(int status, const QByteArray &body, const QByteArray &type = "image/png") {
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", type}};
    return r;
}

// Runs several rounds because handling one event may post others. Deferred deletions are sent
// explicitly, since processEvents() does not carry them out by itself.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Sends real key events, so the field reacts as it does to typing, which setText() would not give.
// Vietnamese letters have no key code of their own, so the character travels as the event's text
// with Key_unknown.
void typeName(EditProductSheet *sheet, const QString &text) {
    QLineEdit *edit = sheet->nameField()->lineEdit();
    edit->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

// The recipe-image search from the product form against a stub service on loopback: the request,
// the picker, the download and every error line; nothing is uploaded before the product is saved.
class TestRecipeImagePicker : public QObject {
    Q_OBJECT

    LoopbackHttpServer m_stub;
    // Members are destroyed in reverse order, so the window and the client are gone before the
    // stub server they talk to.
    QWidget m_window;
    HttpClientPtr m_http = std::make_shared<QtHttpClient>();

    // The form gets the stub's address as its service and a save callback that finishes at once
    // without storing anything. The returned pointer is not owned by the test and is not to be
    // used after the sheet is dismissed.
    EditProductSheet *open(const QString &base) {
        EditProductSheetServices s;
        s.platewise = std::make_shared<PlatewiseClient>(m_http, base);
        s.imageHttp = m_http;
        auto *sheet = showEditProductSheet(&m_window, s, std::nullopt, {}, [](ProductFormValues) -> QCoro::Task<> { co_return; });
        settle();
        return sheet;
    }
    // The product form stays open beneath the picker, so the open hosts are searched by content
    // type. Null means that no picker is open.
    PlatewisePickerSheet *picker() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window))
            if (auto *p = qobject_cast<PlatewisePickerSheet *>(h->content())) return p;
        return nullptr;
    }

private slots:
    // The server has to run before any test asks for its baseUrl().
    void initTestCase() {
        installTheme();
        QVERIFY(m_stub.start());
        m_window.resize(480, 960);
        m_window.show();
    }
    // The requests are cleared last, after the sheets are gone. Tests read the first recorded
    // request or expect none, so leftovers would mislead them.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_window)) h->dismiss();
        settle();
        m_stub.clearRequests();
    }

    void aPersonPicksAPicture() {
        // The three results cover a relative picture path, an absolute address and an entry
        // without a picture. The absolute one is built from baseUrl() while answering.
        m_stub.setHandler([this](const RecordedRequest &r) {
            if (r.path == "/api/recipes/")
                return ScriptedResponse::json(200, R"([{"image":"/img/cf.png","name":"Cà phê sữa đá <b>Sài Gòn</b>"},
                                                      {"image":")" + m_stub.baseUrl().toUtf8() + R"(/img/tra.png","name":"Trà đào"},
                                                      {"name":"Không có ảnh"}])");
            if (r.path == "/img/cf.png") return bytes(200, picture(Qt::darkYellow));
            if (r.path == "/img/tra.png") return bytes(200, picture(QColor(0xFF, 0x99, 0x33)));
            return bytes(404, "");
        });
        EditProductSheet *sheet = open(m_stub.baseUrl());
        typeName(sheet, "Cà phê sữa");
        QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return picker() != nullptr; }, 10000));
        const RecordedRequest &search = m_stub.requests().first();
        // The name is sent as UTF-8 percent escapes, "à" as %C3%A0, and a space as %20 rather than
        // a plus sign.
        QCOMPARE(search.rawQuery, QByteArray("action=search&q=C%C3%A0%20ph%C3%AA%20s%E1%BB%AFa&limit=9"));
        QCOMPARE(search.headers.value("Accept"), QString("application/json"));
        PlatewisePickerSheet *p = picker();
        // The entry without a picture still gets a tile and counts as a result.
        QCOMPARE(p->tiles().size(), 3);
        QCOMPARE(p->countLine(), QString("3 kết quả phù hợp"));
        QVERIFY(!sheet->isSearchingOnline());
        // The relative picture is fetched from the service, the absolute one as it is.
        QVERIFY(QTest::qWaitFor([&] {
            int pictures = 0;
            for (const RecordedRequest &r : m_stub.requests()) pictures += r.path.startsWith("/img/");
            return pictures >= 2;
        }, 10000));
        // A picture that was requested may not have arrived yet, so the states are compared only
        // once none is Loading.
        QVERIFY(QTest::qWaitFor([&] {
            const auto images = p->findChildren<NetworkImage *>();
            return std::none_of(images.begin(), images.end(), [](NetworkImage *i) { return i->state() == NetworkImage::State::Loading; });
        }, 10000));
        const auto images = p->findChildren<NetworkImage *>();
        QCOMPARE(images.size(), 3);
        QCOMPARE(images.at(0)->state(), NetworkImage::State::Shown);
        QCOMPARE(images.at(2)->state(), NetworkImage::State::Broken);
        settle();
        QVERIFY(!saveScreen(&m_window, "recipe_image_picker").isEmpty());
        // Tile 1 is the absolute address, the orange picture.
        QTest::mouseClick(p->tiles().at(1), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sheet->pickedBytes().has_value(); }, 10000));
        // Equal bytes show that the form keeps the download as it came, without encoding it again.
        QCOMPARE(*sheet->pickedBytes(), picture(QColor(0xFF, 0x99, 0x33)));
        QCOMPARE(sheet->errorText(), QString());
        QVERIFY(sheet->clearImageButton()->isVisible());
        QVERIFY(sheet->searchButton()->isVisible());
        settle();
        QVERIFY(!saveScreen(&m_window, "recipe_image_picked").isEmpty());
    }

    void dismissingThePickerChangesNothing() {
        m_stub.setHandler([](const RecordedRequest &r) {
            if (r.path == "/api/recipes/") return ScriptedResponse::json(200, R"([{"image":"/img/a.png","name":"Phở"}])");
            return bytes(200, picture(Qt::green));
        });
        EditProductSheet *sheet = open(m_stub.baseUrl());
        typeName(sheet, "Phở");
        QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return picker() != nullptr; }, 10000));
        // Dismisses the picker's own host and not the form's, because the form is inspected
        // afterwards.
        BottomSheetHost::of(picker())->dismiss();
        settle();
        QVERIFY(!sheet->pickedBytes());
        QCOMPARE(sheet->errorText(), QString());
        QVERIFY(!sheet->isSearchingOnline());
    }

    // Rows go through the flow in order: no name, three failing searches, three failing downloads.
    // The parts a row does not test are given good values, so its line can have one cause only.
    void errorLines_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("searchStatus");
        QTest::addColumn<QByteArray>("searchBody");
        QTest::addColumn<int>("pictureStatus");
        QTest::addColumn<QByteArray>("pictureBody");
        QTest::addColumn<QString>("line");
        const QByteArray one = R"([{"image":"/img/a.png","name":"Phở bò"}])";
        const QByteArray good = picture(Qt::blue);
        QTest::newRow("no name") << "" << 200 << one << 200 << good << "Nhập tên sản phẩm trước";
        // The body is a valid result list, so it is the status that must be refused.
        QTest::newRow("search status") << "Phở" << 503 << one << 200 << good << "Không kết nối được Platewise";
        QTest::newRow("not a list") << "Phở" << 200 << QByteArray(R"({"error":"x"})") << 200 << good
                                    << "Câu trả lời của Platewise không đúng định dạng";
        QTest::newRow("no match") << "Phở" << 200 << QByteArray("[]") << 200 << good
                                  << "Không tìm thấy ảnh phù hợp trong thư viện";
        QTest::newRow("picture missing") << "Phở" << 200 << one << 404 << good << "Không tải được ảnh";
        QTest::newRow("an HTML page") << "Phở" << 200 << one << 200
                                      << QByteArray("<!doctype html><html><body>Đăng nhập</body></html>")
                                      << "Không tải được ảnh";
        // A valid PNG followed by 21 MiB of zeros: it starts like a real picture, so the size is
        // what sets it apart from the good one.
        QTest::newRow("21 MiB") << "Phở" << 200 << one << 200 << (good + QByteArray(21 * 1024 * 1024, '\0'))
                                << "Không tải được ảnh";
    }
    void errorLines() {
        QFETCH(QString, name);
        QFETCH(int, searchStatus);
        QFETCH(QByteArray, searchBody);
        QFETCH(int, pictureStatus);
        QFETCH(QByteArray, pictureBody);
        QFETCH(QString, line);
        // Captures by value because the stub keeps the handler after this function has returned.
        m_stub.setHandler([=](const RecordedRequest &r) {
            if (r.path == "/api/recipes/") return ScriptedResponse::json(searchStatus, searchBody);
            return bytes(pictureStatus, pictureBody, pictureStatus == 200 && pictureBody.startsWith("<!") ? "text/html" : "image/png");
        });
        EditProductSheet *sheet = open(m_stub.baseUrl());
        if (!name.isEmpty()) typeName(sheet, name);
        QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
        // Either outcome ends the wait: the first four rows stop at an error line, the last three
        // open the picker and fail after the tap.
        QVERIFY(QTest::qWaitFor([&] { return picker() != nullptr || !sheet->errorText().isEmpty(); }, 10000));
        if (PlatewisePickerSheet *p = picker()) QTest::mouseClick(p->tiles().first(), Qt::LeftButton);
        // The longer limit leaves time for the 21 MiB body.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->errorText().isEmpty(); }, 30000));
        QCOMPARE(sheet->errorText(), line);
        QVERIFY(!sheet->pickedBytes());
        QVERIFY(!sheet->isSearchingOnline());
        // A missing name is caught before anything is sent.
        if (name.isEmpty()) QCOMPARE(m_stub.requests().size(), 0);
        settle();
        // The row's tag becomes part of the picture's name, with "an HTML page" turned into
        // an_HTML_page.
        QVERIFY(!saveScreen(&m_window, QStringLiteral("recipe_image_error_%1").arg(QTest::currentDataTag()).replace(' ', '_')).isEmpty());
    }

    // Without an address the user sees the same line as for a search that answers 503.
    void withoutAServiceAddress() {
        EditProductSheet *sheet = open(QString());
        typeName(sheet, "Phở");
        QTest::mouseClick(sheet->searchButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !sheet->errorText().isEmpty(); }, 5000));
        QCOMPARE(sheet->errorText(), QString("Không kết nối được Platewise"));
    }
};

QTEST_MAIN(TestRecipeImagePicker)
#include "test_recipe_image_picker.moc"
