// The chain management sheet over a scripted back end: what it shows for no chain, a chain id
// that is gone and stores in another chain; one creation at a time; removal only after "Gỡ";
// the banner with the refusal's sentence.
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/services/supabase_client.h"
#include "screens/chain_manage_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// The tests append a function name to this to script, hold or count the calls to that function.
const QString kRpc = QStringLiteral("/rest/v1/rpc/");

MyChains mine(const QList<StoreChain> &chains, const QList<OwnedStore> &owned) { return MyChains{chains, owned}; }

// Builds a successful answer of list_my_chains_v1, the call by which the sheet reloads after a
// change.
QJsonObject listAnswer(const QJsonArray &chains, const QJsonArray &owned) {
    return QJsonObject{{"success", true}, {"chains", chains}, {"owned_stores", owned}};
}

}  // namespace

class TestChainManageSheet : public QObject {
    Q_OBJECT

    std::shared_ptr<ScriptedHttpClient> m_http;
    // Sheets reach this through a getter that reads the member at call time, so it has to outlive
    // any sheet that can still send.
    std::unique_ptr<SupabaseClient> m_client;
    std::unique_ptr<QWidget> m_anchor;

    ChainManageSheet *open(const MyChains &chains, std::optional<QString> chainId) {
        auto *sheet = new ChainManageSheet(ChainRepository([this] { return m_client.get(); }), chains, std::move(chainId));
        BottomSheetHost::open(m_anchor.get(), sheet);
        // Lets the host finish opening the sheet, so that callers can look up its children and
        // press them at once.
        settlePendingEvents();
        return sheet;
    }
    // Collects label texts at any depth, shown or hidden. Button captions are not labels and so
    // are missing from the list.
    static QStringList texts(QWidget *w) {
        QStringList out;
        for (const QLabel *l : w->findChildren<QLabel *>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    }
    // Runs the event loop until the sheet is done, for at most five seconds; false means it was
    // still busy then.
    static bool idle(ChainManageSheet *s) {
        return QTest::qWaitFor([s] { return !s->isBusy(); }, 5000);
    }

private slots:
    void initTestCase() { installTheme(); }
    // Runs before each test, so request counts start at zero and no scripted answer carries over.
    void init() {
        m_http = std::make_shared<ScriptedHttpClient>();
        m_client = std::make_unique<SupabaseClient>(QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("anon"), m_http);
        m_anchor = std::make_unique<QWidget>();
        m_anchor->resize(520, 900);
        m_anchor->show();
        // Simulated presses need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_anchor.get()));
    }
    // init() replaces the client before the anchor. Dropping the window here first keeps an old
    // sheet from being left with a client that is gone.
    void cleanup() { m_anchor.reset(); }

    void withoutAChainOnlyTheCreationRowShows() {
        // The last field of an owned store is its chain; {} means none. Both stores are free, yet
        // neither is offered, because there is no chain to add them to.
        ChainManageSheet *s = open(mine({}, {{"s1", "Quán 1", "MV-AAAA", {}}, {"s2", "Quán 2", "MV-BBBB", {}}}), std::nullopt);
        const QStringList shown = texts(s);
        QVERIFY(shown.contains(QStringLiteral("Quản lý chuỗi cửa hàng")));
        QVERIFY(shown.contains(QStringLiteral("Tạo chuỗi mới")));
        // filter() matches parts of a text, so a store heading for a chain of any name would be
        // found.
        QVERIFY(!shown.filter(QStringLiteral("Cửa hàng trong")).size());
        QVERIFY(!shown.contains(QStringLiteral("Thêm cửa hàng của bạn")));
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("chainAdd_s1")));
        QVERIFY(!saveScreen(m_anchor.get(), QStringLiteral("chain_sheet_no_chain")).isEmpty());
    }

    void aChainThatIsGoneShowsTheFirstAndOnlyFreeStoresAreOffered() {
        // "gone" matches neither c1 nor c2, so the sheet falls back to c1. Of the owned stores s1
        // is already in c1, s2 is free and s3 belongs to c2, which leaves s2 as the only one to
        // offer.
        ChainManageSheet *s = open(mine({{"c1", "Chuỗi A", {{"s1", "Quán 1", "MV-AAAA"}}}, {"c2", "Chuỗi B", {{"s3", "Quán 3", "MV-CCCC"}}}},
                                        {{"s1", "Quán 1", "MV-AAAA", "c1"}, {"s2", "Quán 2", "MV-BBBB", {}}, {"s3", "Quán 3", "MV-CCCC", "c2"}}),
                                   QStringLiteral("gone"));
        const QStringList shown = texts(s);
        QVERIFY(shown.contains(QStringLiteral("Cửa hàng trong \"Chuỗi A\"")));
        QVERIFY(shown.contains(QStringLiteral("Mã MV-AAAA")));
        QVERIFY(s->findChild<QPushButton *>(QStringLiteral("chainRemove_s1")));
        QVERIFY(s->findChild<QPushButton *>(QStringLiteral("chainAdd_s2")));
        // A store in another chain gets no add button: it would first have to leave that chain.
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("chainAdd_s3")));
        QCOMPARE(s->findChild<QPushButton *>(QStringLiteral("chainAdd_s2"))->toolTip(), QStringLiteral("Thêm vào chuỗi"));
        QCOMPARE(s->findChild<QPushButton *>(QStringLiteral("chainRemove_s1"))->toolTip(), QStringLiteral("Gỡ khỏi chuỗi"));
    }

    // A second tap while the first creation runs sends nothing; the name goes out as typed.
    void oneCreationAtATime() {
        ChainManageSheet *s = open(mine({}, {}), std::nullopt);
        // Holding the answer keeps the first creation running while the second attempts are made.
        const std::shared_ptr<HeldReply> held = m_http->hold(kRpc + "create_store_chain_v1");
        // Scripted before the press, because a successful creation reloads the list by itself.
        m_http->onJson(kRpc + "list_my_chains_v1", 200,
                       listAnswer(QJsonArray{QJsonObject{{"id", "c9"}, {"name", " Chuỗi mới "}, {"stores", QJsonArray()}}}, {}));
        PRESS(s->nameField());
        typeWithInputMethod(s->nameField(), QStringLiteral(" Chuỗi mới "));
        PRESS(s->createButton());
        QVERIFY(s->isBusy());
        QVERIFY(!s->createButton()->isEnabled());
        // Both ways to submit are tried while busy: the button and the Return key in the name
        // field.
        QTest::mouseClick(s->createButton(), Qt::LeftButton);
        QTest::keyClick(s->nameField(), Qt::Key_Return);
        QCOMPARE(m_http->count(kRpc + "create_store_chain_v1"), 1);
        // The blanks at both ends are still there, so the sheet leaves any trimming to the server.
        QCOMPARE(m_http->lastBody(kRpc + "create_store_chain_v1").value("p_name").toString(), QStringLiteral(" Chuỗi mới "));
        held->release(jsonResponse(200, QJsonObject{{"success", true}, {"chain_id", "c9"}}));
        QVERIFY(idle(s));
        // The new chain's id comes from the creation's answer, while the heading checked below
        // takes its name from the reloaded list.
        QCOMPARE(s->chainId(), std::optional<QString>("c9"));
        QCOMPARE(s->nameField()->text(), QString());
        QVERIFY(texts(s).contains(QStringLiteral("Cửa hàng trong \" Chuỗi mới \"")));
    }

    void refusalsShowTheirSentence() {
        ChainManageSheet *s = open(mine({}, {}), std::nullopt);
        // A refusal arrives with HTTP status 200 and "success" false; the sheet turns the error
        // code into a sentence.
        m_http->onJson(kRpc + "create_store_chain_v1", 200, QJsonObject{{"success", false}, {"error", "INVALID_NAME"}});
        // The name field is empty here, and the request goes out all the same: the server judges
        // the name.
        PRESS(s->createButton());
        QVERIFY(idle(s));
        QCOMPARE(s->error(), std::optional<QString>("Tên chuỗi phải từ 1 đến 80 ký tự."));
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("chainSheetError"))->text(), QStringLiteral("Tên chuỗi phải từ 1 đến 80 ký tự."));
        QCOMPARE(m_http->lastBody(kRpc + "create_store_chain_v1").value("p_name").toString(), QString());
        QVERIFY(!saveScreen(m_anchor.get(), QStringLiteral("chain_sheet_refused")).isEmpty());
        // The banner goes when the next action starts.
        const std::shared_ptr<HeldReply> held = m_http->hold(kRpc + "create_store_chain_v1");
        PRESS(s->createButton());
        // The answer is still held, so the start of the action alone has cleared the error.
        QVERIFY(!s->error());
        held->release(jsonResponse(200, QJsonObject{{"success", false}, {"error", "DUPLICATE_NAME"}}));
        QVERIFY(idle(s));
        QCOMPARE(s->error(), std::optional<QString>("Bạn đã có chuỗi trùng tên này."));
    }

    void removalAsksFirst() {
        ChainManageSheet *s = open(mine({{"c1", "Chuỗi A", {{"s1", "Quán 1", "MV-AAAA"}}}}, {{"s1", "Quán 1", "MV-AAAA", "c1"}}), "c1");
        PRESS(s->findChild<QPushButton *>(QStringLiteral("chainRemove_s1")));
        DialogPanel *dialog = nullptr;
        // The dialog appears only after events have run, so the lookup is repeated and its result
        // kept in dialog. It is searched under the anchor, not under the sheet.
        QVERIFY(QTest::qWaitFor([&] { return (dialog = m_anchor->findChild<DialogPanel *>(QStringLiteral("chainRemoveDialog"))) != nullptr; }, 5000));
        QVERIFY(texts(dialog).contains(QStringLiteral("Quán 1 sẽ không còn trong báo cáo gộp của \"Chuỗi A\". Dữ liệu cửa hàng không bị xóa.")));
        QVERIFY(texts(dialog).contains(QStringLiteral("Gỡ khỏi chuỗi?")));
        PRESS(dialog->findChild<QAbstractButton *>(QStringLiteral("chainRemoveCancel")));
        // The first dialog has to be gone before the second is opened, or the later lookup by the
        // same name could return the old one.
        QVERIFY(QTest::qWaitFor([&] { return !m_anchor->findChild<DialogPanel *>(QStringLiteral("chainRemoveDialog")); }, 5000));
        QCOMPARE(m_http->count(kRpc + "remove_store_from_chain_v1"), 0);

        m_http->onJson(kRpc + "remove_store_from_chain_v1", 200, QJsonObject{{"success", true}});
        // The store comes back without a chain id, which makes it free and so offered again.
        m_http->onJson(kRpc + "list_my_chains_v1", 200,
                       listAnswer(QJsonArray{QJsonObject{{"id", "c1"}, {"name", "Chuỗi A"}, {"stores", QJsonArray()}}},
                                  QJsonArray{QJsonObject{{"store_id", "s1"}, {"name", "Quán 1"}, {"store_code", "MV-AAAA"}}}));
        PRESS(s->findChild<QPushButton *>(QStringLiteral("chainRemove_s1")));
        QVERIFY(QTest::qWaitFor([&] { return (dialog = m_anchor->findChild<DialogPanel *>(QStringLiteral("chainRemoveDialog"))) != nullptr; }, 5000));
        PRESS(dialog->findChild<QAbstractButton *>(QStringLiteral("chainRemoveConfirm")));
        // Right after the press the sheet may not be busy yet. Waiting for the reload request
        // first keeps idle() from passing before the removal has begun.
        QVERIFY(QTest::qWaitFor([&] { return m_http->count(kRpc + "list_my_chains_v1") == 1; }, 5000));
        QVERIFY(idle(s));
        // The whole body is compared, so an extra field would fail as well as a wrong id.
        QCOMPARE(m_http->lastBody(kRpc + "remove_store_from_chain_v1"), (QJsonObject{{"p_chain", "c1"}, {"p_store", "s1"}}));
        // The emptied chain stays shown; its former store is offered again.
        QVERIFY(texts(s).contains(QStringLiteral("Cửa hàng trong \"Chuỗi A\"")));
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("chainRemove_s1")));
        QVERIFY(s->findChild<QPushButton *>(QStringLiteral("chainAdd_s1")));
    }
};

QTEST_MAIN(TestChainManageSheet)
#include "test_chain_manage_sheet.moc"
