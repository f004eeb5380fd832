/*
 * Checks how a bill template is chosen, read, saved and kept free of its payment key. The choice
 * between the store's row and the device copy is tested twice: as a plain function over texts, and
 * through whole loads against a fake back end. A load takes the row first, then a device copy
 * whose store stamp permits it, then the default template. A save puts the key in the credential
 * store, then writes the device copy, then the row, and the failure tests pin that order by
 * counting back-end writes. Rows carry no stamp, while device copies carry one whenever a store is
 * known.
 */
#include <QtTest>
#include <QUuid>

#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/utils/template_cache_policy.h"
#include "tests/modules/bill_printer/template_test_support.h"

namespace {

// Equals the store id that TemplateDevice puts into the preferences by default, so a device built
// without an argument works for this store.
const QString kStore = QStringLiteral("store-a");
// Names the row in the back end's settings table. The device copy lies in the preferences under a
// different key, so a test can fill either place alone.
const QString kKey = QStringLiteral("mv_bill_template_cashier");
const QString kDeviceKey = QStringLiteral("bill_blocks_v2_cashier");

// A one-block template text, marked so that a test sees which copy was used.
QString marked(const QString &mark, const QString &store = {}) {
    // The stamp goes last, after the block list, because theRowReplacesTheDeviceCopyStamped
    // compares whole texts with what a load writes. The mark is pasted in unescaped, so it must
    // hold no quote or backslash.
    QString json = u"{\"paper\":\"58mm\",\"blocks\":[{\"id\":\"b1\",\"type\":\"customText\",\"enabled\":true,\"config\":{\"text\":\""_qs +
                   mark + u"\"}}]"_qs;
    if (!store.isEmpty()) json += u",\"store\":\""_qs + store + u"\""_qs;
    return json + u"}"_qs;
}

// Tells the copies apart by block count alone: marked() texts have one block and the default has
// 15. An empty list would also read as "default", so a test that must rule that out has to check
// the list itself.
QString markOf(const BillBlockTemplate &tpl) {
    if (tpl.blocks().size() != 1) return u"default"_qs;
    return tpl.blocks().first().cfg(u"text"_qs, "");
}

JsonObject objectOf(const QString &json) { return CanonicalJson::read(json).toObject(); }

// Puts a QR block at index 3, just before the first divider, which makes 16 blocks of the default
// 15. Tests read the block back by that index. The account number is filled in so that they can
// see that blanking the key leaves the rest of the config alone.
BillBlockTemplate withQrKey(const QString &key) {
    BillBlockTemplate tpl = BillBlockTemplate::defaultTemplate();
    JsonObject qr = defaultConfig(BillBlockType::qrCode);
    // Both members already exist in the default config as empty strings, so these inserts replace
    // values and add no members.
    qr.insert(u"accountNo"_qs, u"0123456789"_qs);
    qr.insert(u"sepayApiKey"_qs, key);
    QList<BillBlock> blocks = tpl.blocks();
    blocks.insert(3, BillBlock::create(BillBlockType::qrCode).copyWith(qr));
    return tpl.copyWith(blocks);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows for its
// namesake. Tests build their own TemplateDevice, so no stored copy or write count carries over
// from one to the next.
class TestBillBlockTemplate : public QObject {
    Q_OBJECT

private slots:
    // Here "asked" tells whether the back end answered, so a missing row with asked set means the
    // store has none, and without it that nothing is known. An expected nullopt means that no
    // stored text may be used.
    void resolveTemplateJson_data() {
        QTest::addColumn<std::optional<QString>>("storeWide");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<std::optional<QString>>("device");
        QTest::addColumn<std::optional<QString>>("expected");
        using O = std::optional<QString>;
        const QString mine = marked(u"mine"_qs, kStore);
        const QString other = marked(u"other"_qs, u"store-b"_qs);
        const QString plain = marked(u"plain"_qs);
        QTest::newRow("the store's copy always wins") << O(u"row"_qs) << true << O(mine) << O(u"row"_qs);
        // A row in hand wins even with the flag unset; the flag matters only when there is no row.
        QTest::newRow("the store's copy over an unasked back end") << O(u"row"_qs) << false << O(other) << O(u"row"_qs);
        QTest::newRow("asked, no row: this store's device copy") << O() << true << O(mine) << O(mine);
        QTest::newRow("asked, no row: another store's copy") << O() << true << O(other) << O();
        // An unstamped copy could belong to any store. Once the back end has answered that there
        // is no row, such a copy is dropped, whereas the unreachable case below still accepts it.
        QTest::newRow("asked, no row: an unstamped copy") << O() << true << O(plain) << O();
        QTest::newRow("unreachable: this store's device copy") << O() << false << O(mine) << O(mine);
        QTest::newRow("unreachable: another store's copy") << O() << false << O(other) << O();
        QTest::newRow("unreachable: an unstamped copy") << O() << false << O(plain) << O(plain);
        // Broken text has no readable stamp, so it passes as unstamped and comes back unchanged.
        // Rejecting it is left to the parsing that follows the choice.
        QTest::newRow("unreachable: a copy that is no JSON") << O() << false << O(u"{x"_qs) << O(u"{x"_qs);
        // The replacement turns the closing }}]} into }}],"store":""}, which adds an empty stamp.
        // The text is then treated like an unstamped one and must come back with that stamp still
        // in it.
        QTest::newRow("an empty stamp counts as none") << O() << false << O(marked(u"e"_qs).replace(u"}]"_qs, u"}],\"store\":\"\""_qs))
                                                       << O(marked(u"e"_qs).replace(u"}]"_qs, u"}],\"store\":\"\""_qs));
        QTest::newRow("no copy at all") << O() << true << O() << O();
    }
    void resolveTemplateJson() {
        QFETCH(std::optional<QString>, storeWide);
        QFETCH(bool, asked);
        QFETCH(std::optional<QString>, device);
        QFETCH(std::optional<QString>, expected);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it.
        QCOMPARE(::resolveTemplateJson(storeWide, asked, device, kStore), expected);
    }

    void stamping() {
        // Compares text rather than parsed values: the old stamp is replaced where it stood, the
        // member order stays, and 1.0 must not shrink to 1, since cfg() tells reals from integers.
        QCOMPARE(stampTemplateJson(u"{\"paper\":\"80mm\",\"store\":\"old\",\"w\":1.0}"_qs, kStore),
                 u"{\"paper\":\"80mm\",\"store\":\"store-a\",\"w\":1.0}"_qs);
        // Only an object can hold a stamp. A list or unparsable text is handed back unchanged
        // instead of raising an error.
        QCOMPARE(stampTemplateJson(u"[1]"_qs, kStore), u"[1]"_qs);
        QCOMPARE(stampTemplateJson(u"{oops"_qs, kStore), u"{oops"_qs);
        // A stamp that is not a string counts as no stamp.
        QCOMPARE(templateStoreOf(u"{\"store\":7}"_qs), std::nullopt);
    }

    // An empty id makes TemplateDevice leave the store preference unset. Even an unstamped device
    // copy is then ignored, and the read count of 0 shows that the load gives up before it asks
    // the back end.
    void noStoreGivesTheDefault() {
        TemplateDevice device{QString()};
        device.prefs.setString(kDeviceKey, marked(u"device"_qs));
        QCOMPARE(markOf(TemplateDevice::now(BillBlockTemplate::load(device.services()))), u"default"_qs);
        QCOMPARE(device.backend->reads, 0);
    }

    // Runs the same policy through a whole load, where a refused or unusable text must end in the
    // default template. An empty device copy, like an empty row, means that nothing is stored
    // there.
    void loadsByTheCachePolicy_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("row");  // empty: none
        QTest::addColumn<QString>("deviceCopy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the row wins") << false << marked(u"row"_qs) << marked(u"device"_qs, kStore) << u"row"_qs;
        QTest::newRow("no row: this store's copy") << false << QString() << marked(u"device"_qs, kStore) << u"device"_qs;
        QTest::newRow("no row: another store's copy") << false << QString() << marked(u"device"_qs, u"store-b"_qs)
                                                      << u"default"_qs;
        QTest::newRow("offline: another store's copy") << true << QString() << marked(u"device"_qs, u"store-b"_qs)
                                                       << u"default"_qs;
        QTest::newRow("no row: an unstamped copy") << false << QString() << marked(u"device"_qs) << u"default"_qs;
        QTest::newRow("offline: an unstamped copy") << true << QString() << marked(u"device"_qs) << u"device"_qs;
        // From here on the rows are malformed and there is no device copy to fall back on. One bad
        // block spoils the whole template: if the block were merely skipped or repaired, the
        // result would not be the default.
        QTest::newRow("an empty block list") << false << u"{\"paper\":\"58mm\",\"blocks\":[]}"_qs << QString()
                                             << u"default"_qs;
        QTest::newRow("no block list") << false << u"{\"paper\":\"58mm\"}"_qs << QString() << u"default"_qs;
        QTest::newRow("a block that is no object") << false << u"{\"blocks\":[1]}"_qs << QString() << u"default"_qs;
        QTest::newRow("a type that is a number") << false << u"{\"blocks\":[{\"type\":3}]}"_qs << QString()
                                                 << u"default"_qs;
        QTest::newRow("enabled as text") << false << u"{\"blocks\":[{\"enabled\":\"yes\"}]}"_qs << QString()
                                         << u"default"_qs;
        QTest::newRow("a config that is a list") << false << u"{\"blocks\":[{\"config\":[]}]}"_qs << QString()
                                                 << u"default"_qs;
        QTest::newRow("not JSON") << false << u"{\"blocks\""_qs << QString() << u"default"_qs;
    }
    void loadsByTheCachePolicy() {
        QFETCH(bool, offline);
        QFETCH(QString, row);
        QFETCH(QString, deviceCopy);
        QFETCH(QString, expected);
        TemplateDevice device;
        if (!row.isEmpty()) device.backend->put(kStore, kKey, row);
        if (!deviceCopy.isEmpty()) device.prefs.setString(kDeviceKey, deviceCopy);
        device.backend->offline = offline;
        const BillBlockTemplate tpl = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        QCOMPARE(markOf(tpl), expected);
        // Needed beside the mark, because markOf() also answers "default" for a template with no
        // blocks.
        QVERIFY(!tpl.blocks().isEmpty());
        // The load must name the store to the back end through this header, and the client keeps
        // it even when the request fails offline.
        QCOMPARE(device.client->restHeader(u"x-store-id"_qs), kStore);
    }

    // The loaded template is ignored here; the side effect counts. A load that finds a row
    // overwrites the device copy with it, so a later offline load uses the store's latest layout
    // and not an older one.
    void theRowReplacesTheDeviceCopyStamped() {
        TemplateDevice device;
        device.backend->put(kStore, kKey, marked(u"row"_qs));
        device.prefs.setString(kDeviceKey, marked(u"device"_qs, kStore));
        TemplateDevice::now(BillBlockTemplate::load(device.services()));
        // The row was put without a stamp, so the stamp seen here was added by the load.
        QCOMPARE(device.prefs.getString(kDeviceKey), marked(u"row"_qs, kStore));
        // A row whose value is null counts as no row.
        TemplateDevice other;
        other.backend->putNull(kStore, kKey);
        other.prefs.setString(kDeviceKey, marked(u"device"_qs, kStore));
        QCOMPARE(markOf(TemplateDevice::now(BillBlockTemplate::load(other.services()))), u"device"_qs);
    }

    // Shows what a load fills in for missing parts: no paper gives 80mm, a missing id gives a
    // random UUID, a missing enabled gives true, and a missing config gives an empty object rather
    // than the type's defaults.
    void readsBlocks() {
        TemplateDevice device;
        device.backend->put(kStore, kKey,
                            u"{\"blocks\":[{\"type\":\"receiptStamp\",\"config\":{\"text\":\"Giữ hóa đơn\",\"fontSize\":12.0}},"
                            "{\"id\":\"d\",\"type\":\"divider\",\"config\":{\"thickness\":2}},{\"type\":\"spacer\"}]}"_qs);
        const BillBlockTemplate tpl = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        QCOMPARE(tpl.paperSize(), u"80mm"_qs);
        QCOMPARE(tpl.blocks().size(), 3);
        const BillBlock &unknown = tpl.blocks()[0];
        // A type name this program does not know becomes customText and keeps its config, so the
        // text still prints.
        QCOMPARE(unknown.type(), BillBlockType::customText);
        QCOMPARE(unknown.cfg(u"text"_qs, ""), u"Giữ hóa đơn"_qs);
        QCOMPARE(unknown.cfg(u"fontSize"_qs, 10), 10);  // 12.0 is a real, not a size
        QVERIFY(unknown.enabled());
        QCOMPARE(QUuid::fromString(unknown.id()).version(), QUuid::Random);
        QCOMPARE(tpl.blocks()[1].id(), u"d"_qs);
        QCOMPARE(tpl.blocks()[1].cfg(u"thickness"_qs, 1.0), 1.0);  // 2 is an integer, not a thickness
        QVERIFY(tpl.blocks()[2].config().isEmpty());
        // Ids of blocks stored without one are not stable until saved.
        const BillBlockTemplate again = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        QVERIFY(again.blocks()[0].id() != unknown.id());
    }

    // The kind of a number must survive being written and read, because cfg() with a real fallback
    // refuses an integer and the reverse. A thickness saved as 1 instead of 1.0 would silently
    // fall back to the caller's value.
    void realsAndIntegersSurviveASave() {
        TemplateDevice device;
        // The nullopt keeps the blocks as they are, so only the paper size changes.
        const BillBlockTemplate tpl = BillBlockTemplate::defaultTemplate().copyWith(std::nullopt, u"58mm"_qs);
        const BillTemplateSaveResult saved = TemplateDevice::now(tpl.save(device.services()));
        QVERIFY(saved.storeWideSaved);
        QVERIFY(!saved.storeWideError);
        const QString row = *device.backend->row(kStore, kKey);
        QVERIFY(row.contains(u"\"thickness\":1.0"_qs));
        QVERIFY(row.contains(u"\"fontSize\":16"_qs));
        // The row must stay free of the stamp, which belongs to the device copy checked below.
        QVERIFY(!objectOf(row).contains(u"store"_qs));
        QVERIFY(row.startsWith(u"{\"paper\":\"58mm\",\"blocks\":["_qs));
        QCOMPARE(objectOf(*device.prefs.getString(kDeviceKey)).value(u"store"_qs).toString(), kStore);
        QCOMPARE(QUuid::fromString(device.backend->writtenIds().first()).version(), QUuid::Random);

        const BillBlockTemplate loaded = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        // Holds only because the save wrote the block ids; blocks stored without ids would get new
        // ones on loading.
        QCOMPARE(loaded, tpl);
        const BillBlock &divider = loaded.blocks()[3];
        QCOMPARE(divider.config().value(u"thickness"_qs).type(), JsonValue::Type::Real);
        // The fallback 0.5 differs from the stored 1.0, so a refused value could not pass
        // unnoticed.
        QCOMPARE(divider.cfg(u"thickness"_qs, 0.5), 1.0);
        QCOMPARE(loaded.blocks()[0].config().value(u"fontSize"_qs).type(), JsonValue::Type::Integer);
    }

    // Loads from a copy stamped store-a and then saves for store-b. The second argument of save()
    // overrides the store in the preferences: the row, the new stamp and the request header all
    // follow it, and the old stamp is not carried along in the template.
    void aStampInTheTemplateNeverReachesTheRow() {
        TemplateDevice device;
        device.prefs.setString(kDeviceKey, marked(u"device"_qs, kStore));
        const BillBlockTemplate tpl = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        TemplateDevice::now(tpl.save(device.services(), u"store-b"_qs));
        QVERIFY(!objectOf(*device.backend->row(u"store-b"_qs, kKey)).contains(u"store"_qs));
        QCOMPARE(objectOf(*device.prefs.getString(kDeviceKey)).value(u"store"_qs).toString(), u"store-b"_qs);
        QCOMPARE(device.client->restHeader(u"x-store-id"_qs), u"store-b"_qs);
    }

    // A refusal by the back end is no exception: the save returns normally, with the flag unset
    // and the message to show. The QR block has an empty key, so the credential store plays no
    // part in the outcome.
    void aRefusedStoreWriteIsReported() {
        TemplateDevice device;
        device.backend->refuseWrites = true;
        const BillTemplateSaveResult saved = TemplateDevice::now(withQrKey(QString()).save(device.services()));
        QVERIFY(!saved.storeWideSaved);
        QVERIFY(saved.storeWideError && *saved.storeWideError == u"chỉ chủ quán lưu được mẫu in."_qs);
        QVERIFY(!device.backend->hasRow(kStore, kKey));
        QVERIFY(device.prefs.getString(kDeviceKey));  // the device keeps its copy
    }

    // Being offline is reported in the same way as a refusal, with a message about the connection,
    // and the device copy is written all the same.
    void anOfflineSaveIsReported() {
        TemplateDevice device;
        device.backend->offline = true;
        const BillTemplateSaveResult saved =
            TemplateDevice::now(BillBlockTemplate::defaultTemplate().save(device.services()));
        QVERIFY(!saved.storeWideSaved);
        QCOMPARE(*saved.storeWideError, u"Không kết nối được máy chủ. Vui lòng kiểm tra mạng."_qs);
        QVERIFY(device.prefs.getString(kDeviceKey));
        // The copy stays this device's until a load reaches the store's copy.
        QCOMPARE(TemplateDevice::now(BillBlockTemplate::load(device.services())).blocks().size(), 15);
    }

    // With no store there is no row to write, so the save reports an error without a single
    // back-end write. The device copy is left unstamped, since there is no id to stamp it with.
    void aSaveWithoutAStoreStaysOnTheDevice() {
        TemplateDevice device{QString()};
        const BillTemplateSaveResult saved =
            TemplateDevice::now(BillBlockTemplate::defaultTemplate().save(device.services()));
        QVERIFY(!saved.storeWideSaved);
        QVERIFY(saved.storeWideError);
        QCOMPARE(device.backend->writes, 0);
        QVERIFY(!objectOf(*device.prefs.getString(kDeviceKey)).contains(u"store"_qs));
    }

    // Unlike a failed row, a failed device copy makes the save throw. The write count of 0 shows
    // that the device copy comes before the row, so the store never gets a layout that its own
    // device failed to keep.
    void aFailedDeviceWriteFailsTheSave() {
        TemplateDevice device;
        device.prefs.setFailWrites(true);
        // Uses startTask directly because now() would rethrow the error that this test wants to
        // inspect.
        const auto outcome = startTask(BillBlockTemplate::defaultTemplate().save(device.services()));
        QVERIFY(outcome->done);
        QVERIFY(outcome->failedWith<AppException>());
        QCOMPARE(device.backend->writes, 0);
    }

    // The key is filed in the credential store under a name made from the store id, and both
    // written texts keep the member with an empty value. The account number beside it must come
    // through unchanged.
    void theSepayKeyIsKeptOnlyInProtectedStorage() {
        TemplateDevice device;
        const BillTemplateSaveResult saved = TemplateDevice::now(withQrKey(u"sk_live_123"_qs).save(device.services()));
        QVERIFY(saved.storeWideSaved);  // the back end refuses a template holding a key
        const QString row = *device.backend->row(kStore, kKey);
        const QString copy = *device.prefs.getString(kDeviceKey);
        for (const QString &written : {row, copy}) {
            QVERIFY(!written.contains(u"sk_live_123"_qs));
            QVERIFY(written.contains(u"\"sepayApiKey\":\"\""_qs));
        }
        QCOMPARE(TemplateDevice::now(device.credentials.read(BillBlockTemplate::sepayKeyCredentialKey(kStore))),
                 std::optional<QString>(u"sk_live_123"_qs));
        const BillBlockTemplate loaded = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        QCOMPARE(loaded.blocks()[3].cfg(u"accountNo"_qs, ""), u"0123456789"_qs);
        // The fallback "?" separates a member that is present but empty from one that is missing;
        // a missing one would return "?".
        QCOMPARE(loaded.blocks()[3].cfg(u"sepayApiKey"_qs, "?"), QString());
    }

    // The key is put away first, so when that fails neither the device copy nor the row is
    // written. Otherwise the blanked texts would be saved and the key lost.
    void aKeyWithoutSafeKeepingWritesNothing() {
        TemplateDevice device;
        device.credentials.setFailing(true);
        const auto outcome = startTask(withQrKey(u"sk_live_123"_qs).save(device.services()));
        QVERIFY(outcome->failedWith<AppException>());
        QVERIFY(!device.prefs.getString(kDeviceKey));
        QCOMPARE(device.backend->writes, 0);
    }

    // Covers templates stored with the key still in their text. Loading one must move the key out,
    // whichever of the two places it came from.
    void aStoredKeyMovesToProtectedStorage_data() {
        QTest::addColumn<bool>("inRow");
        QTest::newRow("in the store's row") << true;
        QTest::newRow("in the device copy") << false;
    }
    void aStoredKeyMovesToProtectedStorage() {
        QFETCH(bool, inRow);
        TemplateDevice device;
        // Built with toJson() and not with save(), because a save would blank the key before it
        // got into the text.
        const QString json = QString::fromUtf8(CanonicalJson::write(withQrKey(u"sk_old"_qs).toJson()));
        // The device copy has to be stamped: the back end is reachable and has no row, so an
        // unstamped copy would be dropped and the load would return the 15 default blocks instead
        // of 16.
        if (inRow)
            device.backend->put(kStore, kKey, json);
        else
            device.prefs.setString(kDeviceKey, stampTemplateJson(json, kStore));
        const BillBlockTemplate loaded = TemplateDevice::now(BillBlockTemplate::load(device.services()));
        QCOMPARE(loaded.blocks().size(), 16);
        QCOMPARE(loaded.blocks()[3].cfg(u"sepayApiKey"_qs, "?"), QString());
        // In both cases the load itself rewrites the device copy, without the key.
        QVERIFY(!device.prefs.getString(kDeviceKey)->contains(u"sk_old"_qs));
        QCOMPARE(TemplateDevice::now(device.credentials.read(BillBlockTemplate::sepayKeyCredentialKey(kStore))),
                 std::optional<QString>(u"sk_old"_qs));
        // Its next save carries the empty default, which the back end takes.
        QVERIFY(TemplateDevice::now(loaded.save(device.services())).storeWideSaved);
    }

    void defaultTemplate() {
        const BillBlockTemplate tpl = BillBlockTemplate::defaultTemplate();
        using T = BillBlockType;
        QList<T> types;
        for (const BillBlock &b : tpl.blocks()) types << b.type();
        // The order is part of the contract of these tests, which pick blocks by index: 3 is the
        // first divider, 7 the items, 9 the totals and 14 the branding.
        QCOMPARE(types, (QList<T>{T::shopHeader, T::shopAddress, T::shopPhone, T::divider, T::orderInfo, T::tableInfo,
                                  T::divider, T::itemsList, T::divider, T::totals, T::paymentMethod, T::loyaltyPoints,
                                  T::divider, T::footer, T::appBranding}));
        QCOMPARE(tpl.paperSize(), u"80mm"_qs);
        QCOMPARE(tpl.blocks()[6].cfg(u"style"_qs, ""), u"dashed"_qs);
        QCOMPARE(tpl.blocks()[6].cfg(u"thickness"_qs, 0.0), 1.0);
        // The totals block of the default template has one setting fewer than a newly created one,
        // 6 against 7: showSurcharge is left out. Code reading that setting must cope with its
        // absence.
        QCOMPARE(tpl.blocks()[9].config().size(), 6);
        QVERIFY(!tpl.blocks()[9].config().contains(u"showSurcharge"_qs));
        QCOMPARE(BillBlock::create(T::totals).config().size(), 7);
        // Each call makes new block ids, so two default templates are not equal to each other.
        QVERIFY(BillBlockTemplate::defaultTemplate().blocks()[0].id() != tpl.blocks()[0].id());
        QVERIFY(tpl.blocks()[7].locked() && tpl.blocks()[9].locked() && tpl.blocks()[14].locked());
        QVERIFY(!tpl.blocks()[0].locked());
        QCOMPARE(toText(T::qrCode), u"BillBlockType.qrCode"_qs);
    }

    // Changes one returned config and asks again, which would show the change if callers shared
    // one object.
    void defaultConfigIsANewMapEveryTime() {
        JsonObject a = defaultConfig(BillBlockType::footer);
        a.insert(u"text"_qs, u"x"_qs);
        QCOMPARE(defaultConfig(BillBlockType::footer).value(u"text"_qs).toString(), u"Cảm ơn quý khách!"_qs);
        // Compares bytes, so member order counts too. The label is spelled as UTF-8 escapes, which
        // keeps the expected bytes independent of the encoding of the source.
        QCOMPARE(CanonicalJson::write(defaultConfig(BillBlockType::qrCode)),
                 QByteArray("{\"mode\":\"static\",\"bankBin\":\"970422\",\"accountNo\":\"\",\"accountName\":\"\","
                            "\"sepayApiKey\":\"\",\"size\":\"medium\",\"label\":\"Qu\xc3\xa9t \xc4\x91\xe1\xbb\x83 thanh to\xc3\xa1n\","
                            "\"showLabel\":true}"));
    }

    // The fallbacks used are 10, 8.0, "d" and true. The first row stores other values, 12, 20.0,
    // "a" and false, so a value that was read can be told from a fallback.
    void cfgTakesOnlyTheExpectedKind_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flag");
        QTest::newRow("right kinds") << u"{\"s\":12,\"h\":20.0,\"t\":\"a\",\"f\":false}"_qs << 12 << 20.0 << u"a"_qs << false;
        // Nothing is converted: 12.0 is no integer, 20 no real, 1 no text and "false" no flag, so
        // all four fall back.
        QTest::newRow("wrong kinds") << u"{\"s\":12.0,\"h\":20,\"t\":1,\"f\":\"false\"}"_qs << 10 << 8.0 << u"d"_qs << true;
        QTest::newRow("12.5 and null") << u"{\"s\":12.5,\"h\":null}"_qs << 10 << 8.0 << u"d"_qs << true;
        QTest::newRow("absent") << u"{}"_qs << 10 << 8.0 << u"d"_qs << true;
    }
    void cfgTakesOnlyTheExpectedKind() {
        QFETCH(QString, config);
        QFETCH(int, size);
        QFETCH(double, height);
        QFETCH(QString, text);
        QFETCH(bool, flag);
        const BillBlock b(u"id"_qs, BillBlockType::spacer, true, objectOf(config));
        QCOMPARE(b.cfg(u"s"_qs, 10), size);
        QCOMPARE(b.cfg(u"h"_qs, 8.0), height);
        QCOMPARE(b.cfg(u"t"_qs, "d"), text);
        QCOMPARE(b.cfg(u"f"_qs, true), flag);
    }
};

// Runs on a core application without a window system. The include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBillBlockTemplate)
#include "test_bill_block_template.moc"
