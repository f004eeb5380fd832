// The staff screen's rules: diacritic folding, the search, chips and order, badges, the role
// catalogues, what the editors show, and who sees what.
#include <QtTest>

#include "core/services/session_data.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"

using namespace nhan_vien;

namespace {

// The id falls back to the name, so two members built with the same name and no id share one. Pass
// an id where identity matters, as whoSeesWhat() does to make a member the viewer.
StaffMember member(const QString &name, const QString &role = "cashier", const QString &phone = {}, bool clockedIn = false,
                   bool owner = false, const QString &id = {}) {
    StaffMember m;
    m.id = id.isEmpty() ? name : id;
    m.name = name;
    m.role = role;
    m.phone = phone;
    m.isClockedIn = clockedIn;
    m.isOwner = owner;
    return m;
}

// The name doubles as the id. The default icon "badge" is also what the rules fall back to, so a
// test of icon handling has to pass another key to prove anything.
StoreRole role(const QString &name, const QString &icon = "badge", const QString &color = "#123456",
               const QStringList &modules = {}) {
    StoreRole r;
    r.id = name;
    r.name = name;
    r.icon = icon;
    r.color = color;
    r.modules = modules;
    return r;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
QStringList names(const QList<StaffMember> &list) {
    QStringList out;
    for (const StaffMember &m : list) out << m.name;
    return out;
}

// Always carries a store id; whoIsInCharge() clears it on a copy to reach the case without a
// store. The default user id differs from the ids member() gives unless a test names someone
// "viewer".
SessionData session(const QString &role, bool owner = false, const QString &userId = "viewer") {
    SessionData s;
    s.userId = userId;
    s.storeId = QStringLiteral("store");
    s.role = role;
    s.isOwner = owner;
    return s;
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. QFETCH looks columns up by name and type, so a column and its QFETCH must be
// changed together, and the values of a row must follow the order of the addColumn calls.
class TestNhanVienRules : public QObject {
    Q_OBJECT
private slots:
    // Only lower-case letters are listed; the test adds the capitals itself.
    void stripFoldsEveryVietnameseLetter_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QChar>("base");
        QTest::newRow("a") << QString::fromUtf8("àáảãạăằắẳẵặâầấẩẫậ") << QChar('a');
        QTest::newRow("e") << QString::fromUtf8("èéẻẽẹêềếểễệ") << QChar('e');
        QTest::newRow("i") << QString::fromUtf8("ìíỉĩị") << QChar('i');
        QTest::newRow("o") << QString::fromUtf8("òóỏõọôồốổỗộơờớởỡợ") << QChar('o');
        QTest::newRow("u") << QString::fromUtf8("ùúủũụưừứửữự") << QChar('u');
        QTest::newRow("y") << QString::fromUtf8("ỳýỷỹỵ") << QChar('y');
        QTest::newRow("d") << QString::fromUtf8("đ") << QChar('d');
    }
    void stripFoldsEveryVietnameseLetter() {
        QFETCH(QString, letters);
        QFETCH(QChar, base);
        const QString both = letters + letters.toUpper();
        // The expected text is the base letter repeated, so folding must also keep the length: the
        // five letters of row "y" become ten with their capitals and must give ten times "y".
        QCOMPARE(stripVietnameseDiacritics(both), QString(both.size(), base));
    }
    void stripCoversTheWholeTable() {
        const QString all = QString::fromUtf8("àáảãạăằắẳẵặâầấẩẫậèéẻẽẹêềếểễệìíỉĩịòóỏõọôồốổỗộơờớởỡợùúủũụưừứửữựỳýỷỹỵđ");
        // Guards the table itself: 17 a, 11 e, 5 i, 17 o, 11 u, 5 y and 1 d make 67 letters,
        // doubled by the capitals. If an editor saved the literal in decomposed form, the count
        // would grow and this would fail first.
        QCOMPARE(all.size() * 2, 134);
        // A result below 128 is plain ASCII, so no letter of the table may come through with its
        // mark.
        for (const QChar c : all + all.toUpper()) QVERIFY2(stripVietnameseDiacritics(QString(c)).at(0).unicode() < 128, qPrintable(QString(c)));
    }
    void stripLowersOthersAndKeepsDecomposedMarks() {
        QCOMPARE(stripVietnameseDiacritics("ABC xyz 09"), QString("abc xyz 09"));
        // "u" followed by a combining hook and a combining dot: the marks stay.
        const QString decomposed = QString("Thu") + QChar(0x0309) + QChar(0x0323);
        QCOMPARE(stripVietnameseDiacritics(decomposed), QString("thu") + QChar(0x0309) + QChar(0x0323));
        // Lowered but not folded: the tilde on n is outside the Vietnamese table, so only the case
        // changes.
        QCOMPARE(stripVietnameseDiacritics(QString::fromUtf8("Ñ")), QString::fromUtf8("ñ"));
    }

    void search_data() {
        // A string literal streamed into a row is stored as a QString read from UTF-8, which is
        // why text columns are declared as QString even where rows hold bare literals.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("thuy") << "thuy" << QStringList{QString::fromUtf8("Nguyễn Thủy")};
        QTest::newRow("DUC") << "DUC" << QStringList{QString::fromUtf8("Trần Đức")};
        QTest::newRow("digits across dots") << "0912" << QStringList{QString::fromUtf8("Trần Đức")};
        // Name and phone are tried separately. As text, "lan 09" is found in "Lan 09 Mai" alone;
        // its digits "09" are also found in 0987654321 and 0912345, which brings in the other two.
        // Bao, with phone 222, matches neither way.
        QTest::newRow("lan 09") << "lan 09"
                                << QStringList{QString::fromUtf8("Nguyễn Thủy"), QString::fromUtf8("Trần Đức"), "Lan 09 Mai"};
        // A query of blanks counts as no query and lists everyone.
        QTest::newRow("blanks") << "   " << QStringList{QString::fromUtf8("Nguyễn Thủy"), QString::fromUtf8("Trần Đức"),
                                                         "Lan 09 Mai", "Bao"};
        QTest::newRow("no hit") << "zz" << QStringList{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const QList<StaffMember> all{member(QString::fromUtf8("Nguyễn Thủy"), "cashier", "0987 654 321"),
                                     member(QString::fromUtf8("Trần Đức"), "cashier", "0.9.1.2 345"),
                                     member("Lan 09 Mai", "cashier", "111"), member("Bao", "cashier", "222")};
        QStringList got;
        for (const StaffMember &m : all)
            if (matchesSearch(m, query)) got << m.name;
        // The hits are gathered in list order, so the rows must name them in that order too.
        QCOMPARE(got, found);
    }

    // The owner flag is decided before the role text: the same "unassigned" gives the unassigned
    // label without the flag and the owner's label with it. Even the label's own wording, if
    // stored as the role, counts as unassigned.
    void unassignedAndBadges_data() {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("unassigned");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty") << "" << false << true << QString::fromUtf8("Chưa phân vai trò");
        QTest::newRow("unassigned") << "unassigned" << false << true << QString::fromUtf8("Chưa phân vai trò");
        QTest::newRow("none") << "none" << false << true << QString::fromUtf8("Chưa phân vai trò");
        QTest::newRow("chưa phân") << QString::fromUtf8("Chưa phân vai trò") << false << true << QString::fromUtf8("Chưa phân vai trò");
        QTest::newRow("owner flag") << "unassigned" << true << false << QString::fromUtf8("Chủ quán");
        QTest::newRow("canonical") << "cashier" << false << false << QString::fromUtf8("Thu ngân");
        QTest::newRow("co-owner") << "co-owner" << false << false << QString::fromUtf8("Chủ quán");
        // A role text that no rule knows becomes its own label with the first letter raised.
        QTest::newRow("custom") << QString::fromUtf8("pha chế") << false << false << QString::fromUtf8("Pha chế");
    }
    void unassignedAndBadges() {
        QFETCH(QString, roleText);
        QFETCH(bool, owner);
        QFETCH(bool, unassigned);
        QFETCH(QString, label);
        const StaffMember m = member("X", roleText, {}, false, owner);
        QCOMPARE(isUnassignedStaff(m), unassigned);
        // No store roles are passed, so the label can come only from the flag, the built-in roles
        // or the text itself.
        QCOMPARE(memberBadge(m, {}).label, label);
    }

    void resolveRoleUsesStoreRoles() {
        const QList<StoreRole> roles{role(QString::fromUtf8("Thu ngân"), "point_of_sale", "#1D4ED8")};
        const RoleBadge exact = resolveRole(QString::fromUtf8("Thu ngân"), roles);
        // The six colour digits gain an opaque alpha, so "#1D4ED8" becomes 0xFF1D4ED8. The extra
        // parentheses keep the commas inside the braces from being read as macro arguments.
        QCOMPARE(exact, (RoleBadge{QString::fromUtf8("Thu ngân"), "point_of_sale", 0xFF1D4ED8}));
        // The stored text is "cashier" and the store's role is "Cashier"; the badge takes name,
        // icon and colour from the store's role, not the built-in "Thu ngân".
        const RoleBadge byCanonical = resolveRole("cashier", {role("Cashier", "wine_bar", "#00FF00")});
        QCOMPARE(byCanonical, (RoleBadge{"Cashier", "wine_bar", 0xFF00FF00}));
        // "brush" can be chosen in the editor but is not among the badge keys, as
        // cataloguesHaveTheirSizes() checks, so the badge falls back to its default icon.
        QCOMPARE(resolveRole("cashier", {role("Cashier", "brush")}).icon, QString("badge"));
        // With no matching store role and no built-in one, the text is capitalised and gets the
        // default icon and the navy 0xFF1C2151.
        const RoleBadge custom = resolveRole(QString::fromUtf8("pha chế"), roles);
        QCOMPARE(custom, (RoleBadge{QString::fromUtf8("Pha chế"), "badge", 0xFF1C2151}));
        // Without store roles the built-in ones supply label, icon and colour.
        QCOMPARE(resolveRole("co-owner", {}), (RoleBadge{QString::fromUtf8("Chủ quán"), "star", 0xFFFF6B35}));
        QCOMPARE(resolveRole("kitchen", {}), (RoleBadge{QString::fromUtf8("Bếp"), "kitchen", 0xFFDC2626}));
    }

    void findMatchingStoreRole_data() {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<QString>("match");  // empty: none
        QTest::newRow("empty") << "" << "";
        // Blanks around the text and its case are ignored, and the result is the role as the store
        // spells it.
        QTest::newRow("exact ignoring case") << QString::fromUtf8(" thu NGÂN ") << QString::fromUtf8("Thu ngân");
        QTest::newRow("canonical key to name") << "cashier" << QString::fromUtf8("Thu ngân");
        // An exact name is looked for through the whole list before the looser canonical match is
        // tried. In a single pass "Thu ngân", which stands earlier in the list, could take this
        // text by its canonical role.
        QTest::newRow("first pass wins over order") << QString::fromUtf8("thu ngân 2") << QString::fromUtf8("Thu ngân 2");
        QTest::newRow("custom by name") << "barista" << "Barista";
        QTest::newRow("nothing") << QString::fromUtf8("bảo vệ") << "";
    }
    void findMatchingStoreRole() {
        QFETCH(QString, roleText);
        QFETCH(QString, match);
        const QList<StoreRole> roles{role(QString::fromUtf8("Thu ngân")), role(QString::fromUtf8("Thu ngân 2")), role("Barista")};
        // The namespace has to be written out: inside the class the bare name would find this test
        // slot instead of the rule. The same holds for the other slots named after their rule.
        const std::optional<StoreRole> found = nhan_vien::findMatchingStoreRole(roleText, roles);
        // A null QString compares equal to an empty one, so a missing result meets the empty text
        // in the row.
        QCOMPARE(found ? found->name : QString(), match);
    }

    // Covers the cases where chips are merged or kept apart. C and F, whose roles are empty and
    // blank, share the unassigned chip; D has the unassigned text but is an owner and is left out
    // of its count.
    void chipsOfTheList() {
        const QList<StaffMember> all{member("A", QString::fromUtf8("Pha chế")), member("B", QString::fromUtf8("pha chế")),
                                     member("C", ""), member("D", "unassigned", {}, false, true),
                                     member("E", "cashier"), member("F", "  ")};
        const QList<StoreRole> roles{role(QString::fromUtf8("Thu ngân"), "wine_bar", "#1D4ED8")};
        const QList<FilterChip> chips = filterChips(all, roles);
        QStringList keys, labels;
        for (const FilterChip &c : chips) {
            keys << c.key;
            labels << c.label;
        }
        // "Pha chế" and "pha chế" stay two keys, as a key keeps the stored spelling, though both
        // chips show the same label below. Member E's "cashier" appears under the store role's
        // name and comes before the custom texts, although E stands after A and B in the list.
        QCOMPARE(keys, (QStringList{"all", "unassigned", QString::fromUtf8("Thu ngân"), QString::fromUtf8("Pha chế"),
                                    QString::fromUtf8("pha chế")}));
        QCOMPARE(labels.at(1), QString::fromUtf8("Chưa phân vai trò (2)"));
        QCOMPARE(chips.at(2).icon, QString("badge"));  // the chips know ten keys only
        QCOMPARE(chips.at(3).label, QString::fromUtf8("Pha chế"));
        QCOMPARE(chips.at(4).label, QString::fromUtf8("Pha chế"));
        QCOMPARE(filterChips({member("O", "cashier", {}, false, true)}, {}).size(), 1);  // an owner brings no chip
    }

    // Takes the keys that filterChips() hands out and checks whom each one lists.
    void roleFilter_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("all") << "all" << QStringList{"New", "Bep", "Cash", "Pha", "pha", "Own"};
        QTest::newRow("unassigned") << "unassigned" << QStringList{"New"};
        // The key is the store's wording while the member stores "cashier"; they meet through the
        // canonical role.
        QTest::newRow("canonical") << QString::fromUtf8("Thu ngân") << QStringList{"Cash"};
        // Case is ignored here, so either of the two chips that differ only in case lists both
        // members.
        QTest::newRow("text either case") << QString::fromUtf8("pha chế") << QStringList{"Pha", "pha"};
        // A key whose role has gone lists nobody; it does not fall back to everyone.
        QTest::newRow("gone key") << "nobody" << QStringList{};
    }
    void roleFilter() {
        QFETCH(QString, key);
        QFETCH(QStringList, listed);
        const QList<StaffMember> all{member("New", ""), member("Bep", "kitchen"), member("Cash", "cashier"),
                                     member("Pha", QString::fromUtf8("Pha chế")), member("pha", QString::fromUtf8("pha chế")),
                                     member("Own", "owner", {}, false, true)};
        QStringList got;
        for (const StaffMember &m : all)
            if (matchesRoleFilter(m, key)) got << m.name;
        QCOMPARE(got, listed);
    }

    // An owner is never unassigned, but one whose stored role text is "unassigned" still matches
    // that key by its text, as any member matches a key equal to its role text.
    void anOwnerWithTheUnassignedTextIsListedUnderIt() {
        // The blanks and the capital are deliberate: the text still has to match the key
        // "unassigned" after trimming and without regard to case.
        const StaffMember owner = member("Own", " Unassigned ", {}, false, true);
        QVERIFY(!isUnassignedStaff(owner));
        QVERIFY(matchesRoleFilter(owner, "unassigned"));
        QVERIFY(!matchesRoleFilter(member("Own", "owner", {}, false, true), "unassigned"));
        // An empty text does not equal the key, so this member is matched by being unassigned and
        // not by wording.
        QVERIFY(matchesRoleFilter(member("New", ""), "unassigned"));
    }

    // Three levels are sorted at once. Bao has no role and comes first, Zed is clocked in and
    // comes next, and the rest go by name in plain character order: "An" (65) before "an" (97),
    // then "zz", then "Ánh", whose first letter is 193. Sorting by locale or ignoring case would
    // give another order.
    void order() {
        QList<StaffMember> all{member("an"),          member("An"),          member("Zed", "cashier", {}, true),
                               member(QString::fromUtf8("Ánh")), member("Bao", ""), member("zz")};
        sortMembers(all);
        QCOMPARE(names(all), (QStringList{"Bao", "Zed", "An", "an", "zz", QString::fromUtf8("Ánh")}));
    }

    void visibleMembersFiltersThenSorts() {
        const QList<StaffMember> all{member("Lan", "cashier"), member("an", "cashier"), member("An", "cashier", {}, true)};
        // All three names contain "an", so the filter drops nobody and only the order shows. An is
        // clocked in and leads; then capital L (76) sorts before small a (97).
        QCOMPARE(names(visibleMembers(all, "all", "an")), (QStringList{"An", "Lan", "an"}));
    }

    void countsByRole() {
        const QList<StaffMember> all{member("O", "cashier", {}, true, true), member("A", "cashier", {}, true), member("B", ""),
                                     member("C", "cashier"), member("D", "none")};
        const QList<RoleCount> counts = countByRole(all, {});
        // Each member is counted once: O is an owner by flag despite the cashier text, A and C are
        // the cashiers, and the empty role of B and the "none" of D fall together. 1 + 2 + 2 gives
        // the five members.
        QCOMPARE(counts, (QList<RoleCount>{{QString::fromUtf8("Chủ quán"), 1}, {QString::fromUtf8("Thu ngân"), 2},
                                           {QString::fromUtf8("Chưa phân vai trò"), 2}}));
        // O and A are clocked in; the owner counts here like anyone else.
        QCOMPARE(clockedInCount(all), 2);
    }

    // The sync column is the opposite of manages in these rows, since live sync is for a viewer
    // who has a store but may not manage it. An owner also manages, whether the flag or the role
    // text says so.
    void whoIsInCharge_data() {
        QTest::addColumn<QString>("roleText");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("manages");
        QTest::addColumn<bool>("sync");
        QTest::newRow(" Owner ") << " Owner " << false << true << true << false;
        QTest::newRow("chu quan") << "chu quan" << false << true << true << false;
        QTest::newRow("flag") << "cashier" << true << true << true << false;
        QTest::newRow("Quản lý") << QString::fromUtf8("Quản lý") << false << false << true << false;
        QTest::newRow("quan ly") << "quan ly" << false << false << true << false;
        // Only the whole text makes a manager. "quản lý ca" merely begins with the word, so it
        // gives no right to manage.
        QTest::newRow("quản lý ca") << QString::fromUtf8("quản lý ca") << false << false << false << true;
        QTest::newRow("cashier") << "cashier" << false << false << false << true;
    }
    void whoIsInCharge() {
        QFETCH(QString, roleText);
        QFETCH(bool, flag);
        QFETCH(bool, owner);
        QFETCH(bool, manages);
        QFETCH(bool, sync);
        const std::optional<SessionData> s = session(roleText, flag);
        QCOMPARE(sessionIsOwner(s), owner);
        QCOMPARE(sessionMayManage(s), manages);
        QCOMPARE(needsLiveSync(s), sync);
        // A copy without a store must never need sync, whatever its role; for the last two rows
        // this turns the answer from true to false. Dereferencing is fine because s was given a
        // session just above.
        SessionData noStore = *s;
        noStore.storeId.reset();
        QVERIFY(!needsLiveSync(noStore));
    }

    // The last four columns are the access expected. In these rows the profile is withheld for a
    // member carrying the owner flag, setup needs a viewer who may manage, the role section needs
    // a member the viewer may reassign, and the owner's actions need an owner looking at someone
    // else who is no owner.
    void whoSeesWhat_data() {
        QTest::addColumn<QString>("viewerRole");
        QTest::addColumn<bool>("viewerFlag");
        QTest::addColumn<QString>("memberRole");
        QTest::addColumn<bool>("memberFlag");
        QTest::addColumn<bool>("self");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("setup");
        QTest::addColumn<bool>("roleSection");
        QTest::addColumn<bool>("ownerActions");
        QTest::newRow("owner, own card") << "owner" << true << "owner" << true << true << false << true << false << false;
        QTest::newRow("owner, cashier") << "owner" << true << "cashier" << false << false << true << true << true << true;
        QTest::newRow("owner, manager") << "owner" << true << QString::fromUtf8("Quản lý") << false << false << true << true
                                        << true << true;
        // A manager sees another manager's profile and setup but cannot change that role; an owner
        // can, as the row before shows.
        QTest::newRow("manager, manager") << QString::fromUtf8("Quản lý") << false << QString::fromUtf8("Quản lý") << false
                                          << false << true << true << false << false;
        // "quản lý ca" is not a manager's role, so here the manager does get the role section.
        QTest::newRow("manager, quản lý ca") << QString::fromUtf8("Quản lý") << false << QString::fromUtf8("quản lý ca")
                                             << false << false << true << true << true << false;
        QTest::newRow("manager, own card") << "manager" << false << "manager" << false << true << true << true << false
                                           << false;
        QTest::newRow("owner, flagged cashier") << "owner" << true << "cashier" << true << false << false << true << false
                                                << false;
        // The text "Owner" without the flag leaves the profile visible but still closes the role
        // section and the owner's actions. The flagged cashier in the row before loses the profile
        // as well.
        QTest::newRow("owner, Owner text") << "owner" << true << "Owner" << false << false << true << true << false << false;
        QTest::newRow("cashier, cashier") << "cashier" << false << "cashier" << false << false << false << false << false
                                          << false;
    }
    void whoSeesWhat() {
        QFETCH(QString, viewerRole);
        QFETCH(bool, viewerFlag);
        QFETCH(QString, memberRole);
        QFETCH(bool, memberFlag);
        QFETCH(bool, self);
        QFETCH(bool, profile);
        QFETCH(bool, setup);
        QFETCH(bool, roleSection);
        QFETCH(bool, ownerActions);
        const std::optional<SessionData> viewer = session(viewerRole, viewerFlag, "viewer");
        // The member is the viewer when the two ids agree, so only the id is switched here.
        const StaffMember m = member("M", memberRole, {}, false, memberFlag, self ? "viewer" : "other");
        const DetailAccess a = detailAccess(viewer, sessionMayManage(viewer), m);
        // The braces fill DetailAccess by position; the order of its fields has to stay that of
        // the columns.
        QCOMPARE(a, (DetailAccess{profile, setup, roleSection, ownerActions}));
    }

    // The owner role is never on offer, which leaves three of four for an owner. A manager also
    // loses both spellings of manager, "Quản lý" and "quan ly", and is left with "Thu ngân" alone.
    void pickerLeavesOutOwnerAndForManagersManager() {
        const QList<StoreRole> roles{role("owner"), role(QString::fromUtf8("Quản lý")), role("quan ly"),
                                     role(QString::fromUtf8("Thu ngân"))};
        QCOMPARE(pickerRoles(roles, true).size(), 3);
        QCOMPARE(pickerRoles(roles, false).size(), 1);
    }

    void roleSave_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("viewerOwner");
        // The enum is stored as an int in the row and cast again at the comparison, so both sides
        // have the same type.
        QTest::addColumn<int>("decision");
        QTest::newRow("unassigned") << "" << "cashier" << true << int(RoleSave::Refuse);
        // The chosen name and the stored key differ as text but stand for the same role, so
        // nothing needs saving.
        QTest::newRow("same canonical") << QString::fromUtf8("Thu ngân") << "cashier" << true << int(RoleSave::Unchanged);
        QTest::newRow("same text") << QString::fromUtf8("pha chế ") << QString::fromUtf8("Pha chế") << true << int(RoleSave::Unchanged);
        // Refused even though the viewer is an owner: nobody is made an owner by choosing a role.
        QTest::newRow("owner word") << QString::fromUtf8("Chủ quán") << "cashier" << true << int(RoleSave::OwnerRefused);
        // This row and the next differ only in the viewer: naming a manager is refused to a
        // manager and saved for an owner.
        QTest::newRow("manager by manager") << QString::fromUtf8("Quản lý") << "cashier" << false << int(RoleSave::ManagerRefused);
        QTest::newRow("manager by owner") << QString::fromUtf8("Quản lý") << "cashier" << true << int(RoleSave::Save);
        QTest::newRow("new role") << QString::fromUtf8("Thu ngân") << "unassigned" << true << int(RoleSave::Save);
    }
    void roleSave() {
        QFETCH(QString, chosen);
        QFETCH(QString, current);
        QFETCH(bool, viewerOwner);
        QFETCH(int, decision);
        QCOMPARE(int(roleSaveDecision(chosen, current, viewerOwner)), decision);
    }

    void canonicalInfo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<bool>("owner");
        // Words after the known role do not hide it, so a shift name such as "Thu ngân ca sáng"
        // still counts as cashier.
        QTest::newRow("cashier with blanks") << QString::fromUtf8("  Thu ngân ca sáng  ") << "cashier" << QString::fromUtf8("Thu ngân") << true << false;
        // An unknown name gets its lower-case form as key and keeps its own spelling as label.
        QTest::newRow("Barista") << "Barista" << "barista" << "Barista" << false << false;
        // A blank name has an empty key but still gets a label to show.
        QTest::newRow("blanks") << "   " << "" << QString::fromUtf8("Tùy chỉnh") << false << false;
        QTest::newRow("Chủ quán") << QString::fromUtf8("Chủ quán") << "owner" << QString::fromUtf8("Chủ quán") << true << true;
        QTest::newRow("kitchen") << QString::fromUtf8("Bếp") << "kitchen" << QString::fromUtf8("Bếp / Bar") << true << false;
    }
    void canonicalInfo() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(bool, standard);
        QFETCH(bool, owner);
        const CanonicalInfo info = nhan_vien::canonicalInfo(name);
        QCOMPARE(info.key, key);
        QCOMPARE(info.label, label);
        QCOMPARE(info.standard, standard);
        QCOMPARE(info.owner, owner);
        // Ties the two fields together: "Custom" must appear exactly for the roles that are not
        // standard.
        QCOMPARE(info.englishLabel == "Custom", !standard);
    }

    void matchedSuggestion_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");  // -1: none
        // A single letter finds the same suggestion as the full "Barista" below, so part of a name
        // is enough.
        QTest::newRow("a") << "a" << 6;
        QTest::newRow("Bếp") << QString::fromUtf8("Bếp") << 4;
        QTest::newRow("Kho") << "Kho" << 8;
        QTest::newRow("QL") << "QL" << 7;
        QTest::newRow("Barista") << "Barista" << 6;
        QTest::newRow("Giao hàng") << QString::fromUtf8("Giao hàng") << -1;
        QTest::newRow("lễ tân") << QString::fromUtf8("lễ tân") << 3;
        QTest::newRow("Thu ngân ca tối") << QString::fromUtf8("Thu ngân ca tối") << 0;
        // The owner's name suggests nothing, although canonicalInfo() knows it as a standard role.
        QTest::newRow("Chủ quán") << QString::fromUtf8("Chủ quán") << -1;
        // A blank name must be ruled out before any matching by part, since an empty text is
        // contained in every name.
        QTest::newRow("empty") << "  " << -1;
    }
    void matchedSuggestion() {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(nhan_vien::matchedSuggestion(name).value_or(-1), index);
    }

    // Pins the sizes so that a key added or lost by accident shows up. The editor offers five keys
    // that badges lack, yet its list is only three longer, so neither list contains the other and
    // a key must be checked against the one in use.
    void cataloguesHaveTheirSizes() {
        QCOMPARE(editorIconKeys().size(), 48);
        QCOMPARE(badgeIconKeys().size(), 45);
        QCOMPARE(chipIconKeys().size(), 10);
        QCOMPARE(roleTemplates().size(), 8);
        QCOMPARE(roleSuggestions().size(), 12);
        for (const QString k : {"store", "cleaning_services", "brush", "music_note", "fitness"}) {
            QVERIFY(editorIconKeys().contains(k));
            QVERIFY(!badgeIconKeys().contains(k));
        }
    }

    // An icon key draws the Material icon of its name, or the longer one a short key stands for.
    void iconKeysNameTheirMaterialIcon_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("icon");
        QTest::newRow("its own name") << "point_of_sale" << "point_of_sale";
        QTest::newRow("badge") << "badge" << "badge";
        QTest::newRow("supervisor") << "supervisor" << "supervisor_account";
        // Material has an icon called "kitchen" too, so this key must be mapped before the rule of
        // using the key as the name applies.
        QTest::newRow("kitchen") << "kitchen" << "local_fire_department";
        QTest::newRow("bakery") << "bakery" << "bakery_dining";
        QTest::newRow("ramen") << "ramen" << "ramen_dining";
        QTest::newRow("receipt") << "receipt" << "receipt_long";
        QTest::newRow("inventory") << "inventory" << "inventory_2";
        QTest::newRow("delivery") << "delivery" << "delivery_dining";
        QTest::newRow("forklift, the warehouse") << "forklift" << "warehouse";
        QTest::newRow("cleaning") << "cleaning" << "cleaning_services";
        QTest::newRow("electrical") << "electrical" << "electrical_services";
        QTest::newRow("fitness") << "fitness" << "fitness_center";
        QTest::newRow("medical") << "medical" << "medical_services";
    }
    void iconKeysNameTheirMaterialIcon() {
        QFETCH(QString, key);
        QFETCH(QString, icon);
        QCOMPARE(nhan_vien::iconName(key), icon);
    }

    // The text is always "#" and six lower-case digits. Row "low" shows why each channel needs
    // padding: 1, 2 and 3 must become 01, 02 and 03.
    void colorHex_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("hex");
        QTest::newRow("navy") << QColor(0x1C, 0x21, 0x51) << "#1c2151";
        QTest::newRow("hue 0") << QColor::fromHslF(0.0f, 1.0f, 0.5f) << "#ff0000";
        QTest::newRow("white") << QColor(Qt::white) << "#ffffff";
        QTest::newRow("low") << QColor(1, 2, 3) << "#010203";
    }
    void colorHex() {
        QFETCH(QColor, color);
        QFETCH(QString, hex);
        QCOMPARE(nhan_vien::colorHex(color), hex);
    }

    // Values outside 0.1 to 0.9 are moved to the nearer end and others pass unchanged.
    void sliderLightnessStaysInRange() {
        QCOMPARE(sliderLightness(0.05), 0.1);
        QCOMPARE(sliderLightness(0.95), 0.9);
        QCOMPARE(sliderLightness(0.5), 0.5);
    }

    void moduleCountsAndChips() {
        const QStringList seven{"pos", "kho", "ban", "finance", "report", "staff", "chamcong"};
        QCOMPARE(moduleCountText(seven), QString("7/14 module"));
        // At most five modules are named and the rest are summed up: seven give five names and
        // "+2". Exactly five give five chips and no "+0", as the next check shows.
        QCOMPARE(moduleChipTexts(seven), (QStringList{QString::fromUtf8("Bán hàng"), QString::fromUtf8("Kho hàng"),
                                                      QString::fromUtf8("Quản lý bàn"), "Thu chi", QString::fromUtf8("Báo cáo"), "+2"}));
        QCOMPARE(moduleChipTexts(seven.mid(0, 5)).size(), 5);
        // A key outside the catalogue is not counted, so two keys give 1 of 14, but
        // moduleChipTexts() still shows it under its raw key.
        QCOMPARE(moduleCountText({"pos", "old_module"}), QString("1/14 module"));
        QCOMPARE(moduleChipTexts({"old_module"}), QStringList{"old_module"});
        QCOMPARE(moduleCountText({}), QString("0/14 module"));
    }

    void shownActions_data() {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("kho_pro") << QStringList{"kho_pro"} << QStringList{"kho.edit_quantity", "kho.delete_item"}
                                 << QStringList{"Kho"};
        QTest::newRow("bill_printer") << QStringList{"bill_printer"} << QStringList{"printer.manage_server"}
                                      << QStringList{QString::fromUtf8("Máy in")};
        // Blanks and case in a module key are ignored. The table module also brings the checkout
        // action, so the POS group appears without the "pos" module.
        QTest::newRow("ban alone") << QStringList{" BAN "} << QStringList{"pos.checkout", "ban.manage_structure"}
                                   << QStringList{"POS", QString::fromUtf8("Quản lý bàn")};
        QTest::newRow("none") << QStringList{"chamcong", "staff"} << QStringList{} << QStringList{};
        // A stored entry may be an action's own key, which then shows that action directly.
        QTest::newRow("an action key") << QStringList{"report.view"} << QStringList{"report.view"}
                                       << QStringList{QString::fromUtf8("Báo Cáo")};
    }
    void shownActions() {
        QFETCH(QStringList, modules);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, groups);
        QCOMPARE(shownActionKeys(modules), shown);
        QStringList got;
        // Only the headings are compared; the pairs come in the order the groups are shown.
        for (const auto &g : actionGroups(shown)) got << g.first;
        QCOMPARE(got, groups);
    }

    // A note says what the system does: discounts and payment are checked, so they carry none.
    void actionNotesSayWhatHolds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("note");
        QTest::newRow("discount is checked") << "pos.apply_discount" << "";
        QTest::newRow("payment is checked") << "pos.checkout" << "";
        QTest::newRow("price edit is not") << "pos.edit_price" << "Chưa có tác dụng: app chưa kiểm tra quyền này.";
        QTest::newRow("cash book view") << "finance.view_all" << "Chưa có tác dụng: vào được Thu Chi là xem được toàn bộ.";
        QTest::newRow("cancel") << "pos.cancel_bill" << "Hiện chỉ chặn nút \"Xóa hết\" giỏ hàng chưa gửi bếp.";
        QTest::newRow("stock quantity") << "kho.edit_quantity" << "";
        QTest::newRow("recognition settings") << "tinhluong.srm_settings" << "Chưa có tác dụng: app chưa kiểm tra quyền này.";
        QTest::newRow("recognition review") << "tinhluong.srm_review" << "Chưa có tác dụng: app chưa kiểm tra quyền này.";
        QTest::newRow("payroll approval is checked") << "tinhluong.approve_payroll" << "";
    }
    // An empty note means that there is nothing to warn about, so an unexpected text fails as
    // surely as a missing one.
    void actionNotesSayWhatHolds() {
        QFETCH(QString, key);
        QFETCH(QString, note);
        QCOMPARE(nhan_vien::actionNote(key), note);
    }

    void formColoursAndPresets() {
        QCOMPARE(parseFormColor("#F59E0B"), quint32(0xFFF59E0B));
        // Text that does not parse as hexadecimal gives the fixed default colour.
        QCOMPARE(parseFormColor("#zz0000"), quint32(0xFF0EA5E9));
        // "FF" is put before the digits ahead of parsing, so "bad" is read as FFBAD. With only
        // five digits the alpha byte ends up 00, where six digits would make it FF.
        QCOMPARE(parseFormColor("bad"), quint32(0x000FFBAD));  // hexadecimal after all
        QCOMPARE(shiftPresets().size(), 4);
        QCOMPARE(shiftPresets().at(3).name, QString("Ca Khuya"));
        // The night shift starts at 22 and ends at 6, so an end hour below the start means the
        // next day; subtracting them directly would give -16 instead of 8 hours.
        QCOMPARE(shiftPresets().at(3).startHour, 22);
        QCOMPARE(shiftPresets().at(3).endHour, 6);
        QCOMPARE(shiftColors().size(), 8);
    }

    void roleChangedLabels() {
        // The short label is wanted here, "Bếp", where canonicalInfo() gives "Bếp / Bar" for the
        // same role.
        QCOMPARE(roleChangedLabel("kitchen"), QString::fromUtf8("Bếp"));
        QCOMPARE(roleChangedLabel(QString::fromUtf8("Pha chế")), QString::fromUtf8("Pha chế"));
        // Only an exact key is translated. The leading blank makes this an unknown text, which is
        // returned untouched, blank included.
        QCOMPARE(roleChangedLabel(" kitchen"), QString(" kitchen"));
    }
};

// Runs without an application object, so no test here may rely on widgets or an event loop. The
// moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestNhanVienRules)
#include "test_nhan_vien_rules.moc"
